// Substitute liblock_encrypt_generator.so: SIM-lock and PIN-lock codes by the
// stand-in derivation of station_key.h.
#include <cstring>
#include <string>

#include "station_key.h"
#include "zel/lock_encrypt_generator.h"

namespace {

// Only stores the reason as the thread's last error; callers fetch it through
// lock_encrypt_generator_error, and the code buffer stays as passed.
int Fail(const std::string& text) {
  zel::lockcode::SetLastError(text);
  return -1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int lock_encrypt_generator(char* imei, int imeiLength,
                                                                              int lockType, char* code,
                                                                              int codeLength) {
  // Cleared first so that, after a success, the error export reports an empty text rather than an
  // older failure.
  zel::lockcode::SetLastError("");
  if (imei == nullptr || code == nullptr) return Fail("lock_encrypt_generator: a buffer is missing");
  if (imeiLength != LOCK_ENCRYPT_IMEI_LENGTH) {
    return Fail("lock_encrypt_generator: IMEI length " + std::to_string(imeiLength) + ", 15 expected");
  }
  if (codeLength != LOCK_ENCRYPT_CODE_LENGTH) {
    return Fail("lock_encrypt_generator: code length " + std::to_string(codeLength) + ", 8 expected");
  }
  // The IMEI buffer holds exactly imeiLength characters before its zero bytes.
  const std::string text(imei, strnlen(imei, LOCK_ENCRYPT_IMEI_LENGTH));
  std::string value;
  std::string error;
  // Only the low byte chooses the lock: lockType 0x0102 gives type 2 and purpose "lock-2", the
  // same as LOCK_TYPE_PIN; any other byte value is accepted and yields its own purpose string.
  const int type = lockType & 0xFF;
  if (!zel::lockcode::DeriveCode("lock-" + std::to_string(type), text, value, error)) {
    return Fail("lock_encrypt_generator: " + error);
  }
  // The code is kCodeDigits (8) digits, so nine bytes, NUL included, land in the code buffer.
  std::memcpy(code, value.c_str(), value.size() + 1);
  return 0;
}

extern "C" __attribute__((visibility("default"))) int lock_encrypt_generator_error(char* buffer, size_t capacity) {
  return zel::lockcode::CopyLastError(buffer, capacity);
}
