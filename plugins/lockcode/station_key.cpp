/*
 * Derives a decimal code from a station key and an IMEI, and keeps each thread's last failure text
 * for the libraries' error exports. DeriveCode checks the IMEI, then reads the key through
 * LoadStationKey on every call, so a replaced key file counts from the next call. The HMAC of key
 * and a purpose-tagged message is cut to kCodeDigits digits. SetLastError and CopyLastError share
 * a thread-local fixed buffer, so one thread never sees another's failure.
 */
#include "station_key.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/environment.h"
#include "platform/file_read.h"
#include "platform/paths.h"
#include "platform/sha256.h"

namespace zel::lockcode {
namespace {

constexpr std::size_t kMaximumKeyFileBytes = 4096;

// A fixed buffer, not a std::string: thread-local objects that own heap
// memory in a library loaded with dlopen trip the leak checker at exit.
constexpr std::size_t kErrorCapacity = 512;
thread_local char t_lastError[kErrorCapacity];

}  // namespace

std::string KeyFilePath() {
  const std::string path = EnvironmentText(kKeyFileVariable);
  return path.empty() ? ConfigDirectory() + "lock.key" : path;
}

bool LoadStationKey(std::string& key, std::string& error) {
  const std::string path = KeyFilePath();
  switch (ReadWholeFile(path, key, kMaximumKeyFileBytes)) {
    case FileReadResult::kOk:
      break;
    case FileReadResult::kMissing:
      error = "no station key: there is no file " + path + "; write at least 16 random bytes there or name the file in " +
              kKeyFileVariable;
      return false;
    case FileReadResult::kFailed:
      error = "no station key: cannot read " + path + " (not a regular file of at most " +
              std::to_string(kMaximumKeyFileBytes) + " bytes, or a read error)";
      return false;
  }
  // Trailing line ends, spaces and tabs are dropped, so a key saved with a final newline equals
  // one saved without.
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' ' || key.back() == '\t')) {
    key.pop_back();
  }
  if (key.size() < kMinimumKeyBytes) {
    error = "station key file " + path + " holds " + std::to_string(key.size()) + " bytes, at least " +
            std::to_string(kMinimumKeyBytes) + " are needed";
    return false;
  }
  return true;
}

bool IsImeiText(const std::string& imei) {
  if (imei.size() != 15) return false;
  for (char c : imei) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

bool DeriveCode(const std::string& purpose, const std::string& imei, std::string& code, std::string& error) {
  if (!IsImeiText(imei)) {
    error = "the IMEI must be 15 printable characters, got '" + imei + "'";
    return false;
  }
  std::string key;
  if (!LoadStationKey(key, error)) return false;
  // The version tag and purpose separate the codes, so one IMEI gets unrelated codes for "lock-1",
  // "cell-lock" and "imei-rewrite".
  const Sha256Digest digest = HmacSha256(key, "zel-lock-code/1:" + purpose + ":" + imei);
  std::uint64_t number = 0;
  for (int i = 0; i < 8; ++i) number = (number << 8) | digest[static_cast<std::size_t>(i)];
  std::uint64_t modulus = 1;
  for (int i = 0; i < kCodeDigits; ++i) modulus *= 10;
  char text[32];
  // The remainder is below 10^8 and zero-padded to kCodeDigits, so 42 becomes "00000042"; every
  // code is exactly 8 digits.
  std::snprintf(text, sizeof text, "%0*llu", kCodeDigits, static_cast<unsigned long long>(number % modulus));
  code = text;
  return true;
}

void SetLastError(const std::string& text) {
  const std::size_t length = std::min(text.size(), kErrorCapacity - 1);
  std::memcpy(t_lastError, text.data(), length);
  t_lastError[length] = '\0';
}

int CopyLastError(char* buffer, std::size_t capacity) {
  const std::size_t size = std::strlen(t_lastError);
  if (buffer != nullptr && capacity > 0) {
    const std::size_t length = std::min(size, capacity - 1);
    std::memcpy(buffer, t_lastError, length);
    buffer[length] = '\0';
  }
  // The full length is returned even with a null buffer or zero capacity, so a result at or above
  // capacity means the copy was cut.
  return static_cast<int>(size);
}

}  // namespace zel::lockcode
