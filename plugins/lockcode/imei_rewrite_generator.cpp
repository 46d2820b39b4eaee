// Substitute libimei_rewrite_generator.so: the IMEI-rewrite code by the
// stand-in derivation of station_key.h.
#include <cstring>
#include <string>

#include "station_key.h"
#include "zel/imei_rewrite_generator.h"

namespace {

// Stores the text as the thread's last error and copies it, cut to errorCapacity, into the
// caller's error buffer too; always returns -1.
int Fail(const std::string& text, char* error, size_t errorCapacity) {
  zel::lockcode::SetLastError(text);
  zel::lockcode::CopyLastError(error, errorCapacity);
  return -1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int imei_rewrite_generator(const char* imei, char* code,
                                                                              size_t codeCapacity, char* error,
                                                                              size_t errorCapacity) {
  // Emptied first, so every failure below leaves an empty code whenever a buffer exists.
  if (code != nullptr && codeCapacity > 0) code[0] = '\0';
  if (imei == nullptr) return Fail("imei_rewrite_generator: no IMEI given", error, errorCapacity);
  if (code == nullptr || codeCapacity < IMEI_REWRITE_CODE_CAPACITY) {
    return Fail("imei_rewrite_generator: the code needs a buffer of 9 bytes", error, errorCapacity);
  }
  // Reading one character past the expected length lets an over-long IMEI reach DeriveCode too
  // long and be refused, instead of being cut to a valid-looking prefix.
  const std::string text(imei, strnlen(imei, IMEI_REWRITE_IMEI_LENGTH + 1));
  std::string value;
  std::string reason;
  if (!zel::lockcode::DeriveCode("imei-rewrite", text, value, reason)) {
    return Fail("imei_rewrite_generator: " + reason, error, errorCapacity);
  }
  std::memcpy(code, value.c_str(), value.size() + 1);
  // Success empties the error buffer, so an earlier failure's text is not taken for this call's.
  if (error != nullptr && errorCapacity > 0) error[0] = '\0';
  return 0;
}
