#pragma once
// The identity values the store hands out: IMEIs (an 8-digit type allocation
// code, a 6-digit serial number, a Luhn check digit) and MAC addresses (kept
// as 12 upper-case hexadecimal digits).
#include <cstdint>
#include <optional>
#include <string>

namespace zel::qarn {

// Luhn check digit of the first 14 digits of an IMEI.
char ImeiCheckDigit(const std::string& fourteenDigits);
// 15 decimal digits with a valid check digit.
bool IsValidImei(const std::string& imei);
// TAC + serial (6 digits, zero-padded) + check digit. `tac` must be 8 digits.
std::string MakeImei(const std::string& tac, std::uint32_t serial);
bool IsTac(const std::string& text);

// "00:11:22:AA:BB:CC", "00-11-22-aa-bb-cc" or "001122AABBCC" as a number.
std::optional<std::uint64_t> ParseMac(const std::string& text);
// 12 upper-case hexadecimal digits.
std::string FormatMac(std::uint64_t mac);
inline constexpr std::uint64_t kMacLimit = std::uint64_t{1} << 48;
// Why `count` MACs counting up from `first` cannot be a pool, or empty: no
// unit may carry 0 (the production steps read it as "no MAC") or a group
// (multicast) address, and the range stays within its first three bytes (the
// organisation's identifier).
std::string MacRangeProblem(std::uint64_t first, int count);

}  // namespace zel::qarn
