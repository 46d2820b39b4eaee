/*
 * Checks and builds the IMEIs and MAC addresses the store hands out. ImeiCheckDigit's Luhn digit
 * serves both IsValidImei and MakeImei. MACs are carried as numbers below kMacLimit: ParseMac
 * reads them from text, MacRangeProblem vets them as a pool, and FormatMac writes them back.
 */
#include "identity_values.h"

#include <cctype>
#include <cstdio>

namespace zel::qarn {
namespace {

bool AllDigits(const std::string& text) {
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

}  // namespace

char ImeiCheckDigit(const std::string& fourteenDigits) {
  int sum = 0;
  for (std::size_t i = 0; i < 14 && i < fourteenDigits.size(); ++i) {
    int digit = fourteenDigits[i] - '0';
    if (i % 2 == 1) {  // every second digit, counted from the left, is doubled
      digit *= 2;
      if (digit > 9) digit -= 9;
    }
    sum += digit;
  }
  // Example: "49015420323751" sums to 52, giving (10 - 2) % 10 = 8; the outer modulo makes a sum
  // ending in 0 give '0', not 10.
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

bool IsValidImei(const std::string& imei) {
  return imei.size() == 15 && AllDigits(imei) && ImeiCheckDigit(imei) == imei[14];
}

bool IsTac(const std::string& text) { return text.size() == 8 && AllDigits(text); }

std::string MakeImei(const std::string& tac, std::uint32_t serial) {
  char digits[16];
  // The serial is taken modulo 10^6 and zero-padded: 42 gives "000042", 1234567 gives "234567".
  std::snprintf(digits, sizeof digits, "%s%06u", tac.c_str(), static_cast<unsigned>(serial % 1000000));
  std::string imei(digits);
  imei.push_back(ImeiCheckDigit(imei));
  return imei;
}

std::optional<std::uint64_t> ParseMac(const std::string& text) {
  std::uint64_t value = 0;
  int digits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A separator is skipped only after a whole byte and not as the last character; anywhere else
    // it reaches the hex test and fails, so ":0011..." and "0:011..." are refused.
    if ((c == ':' || c == '-') && digits % 2 == 0 && digits > 0 && i + 1 < text.size()) continue;
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(std::isdigit(static_cast<unsigned char>(c)) != 0
                                                        ? c - '0'
                                                        : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
    ++digits;
  }
  if (digits != 12) return std::nullopt;
  return value;
}

std::string MacRangeProblem(std::uint64_t first, int count) {
  if (count < 0) return "a negative number of MACs";
  if (first == 0) return "MAC 000000000000 means 'no MAC' to the production steps";
  if (first >= kMacLimit) return "not a MAC";
  // Bit 40 is the lowest bit of the first byte, the group bit: 01005E000001 is refused.
  if (((first >> 40) & 1) != 0) return "MAC " + FormatMac(first) + " is a group (multicast) address";
  const std::uint64_t last = first + static_cast<std::uint64_t>(count > 0 ? count - 1 : 0);
  // Equal top 24 bits keep the range inside the first three bytes: from 001122FFFFFE, 3 MACs end
  // at 001123000000 and are refused.
  if ((last >> 24) != (first >> 24)) {
    return "MACs from " + FormatMac(first) + " counting up " + std::to_string(count) +
           " would leave its first three bytes";
  }
  return {};
}

std::string FormatMac(std::uint64_t mac) {
  char text[13];
  std::snprintf(text, sizeof text, "%012llX", static_cast<unsigned long long>(mac & (kMacLimit - 1)));
  return text;
}

}  // namespace zel::qarn
