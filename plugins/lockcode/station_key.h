#pragma once
// The stand-in derivation of the substitute lock-code libraries. A line
// replaces these libraries with its own; until then codes are
//
//   HMAC-SHA-256(station key, "zel-lock-code/1:" PURPOSE ":" IMEI)
//
// with the first 8 bytes of the digest read as a big-endian number, taken
// modulo 10^8 and written as 8 decimal digits (the terminal's lock commands
// accept digits). PURPOSE is "lock-<type>" for lock codes, "cell-lock" for
// cell-lock keys and "imei-rewrite" for the IMEI-rewrite code.
//
// The station key is the content of the file named by ZEL_LOCK_KEY_FILE,
// else $XDG_CONFIG_HOME/zel/lock.key, without trailing white space; at least
// 16 bytes. There is no default key: without the file every call fails.
#include <string>

namespace zel::lockcode {

inline constexpr const char* kKeyFileVariable = "ZEL_LOCK_KEY_FILE";
inline constexpr std::size_t kMinimumKeyBytes = 16;
inline constexpr int kCodeDigits = 8;

std::string KeyFilePath();
bool LoadStationKey(std::string& key, std::string& error);
// The code for `purpose` and `imei` (kCodeDigits digits), or false with `error`.
bool DeriveCode(const std::string& purpose, const std::string& imei, std::string& code, std::string& error);
// 15 printable characters.
bool IsImeiText(const std::string& imei);

// The calling thread's last failure, for the libraries' error exports.
void SetLastError(const std::string& text);
int CopyLastError(char* buffer, std::size_t capacity);

}  // namespace zel::lockcode
