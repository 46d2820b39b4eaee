// Substitute libGenPWD.so: cell-lock keys by the stand-in derivation of
// station_key.h.
#include <cstring>
#include <string>

#include "station_key.h"
#include "zel/gen_pwd.h"

extern "C" __attribute__((visibility("default"))) int generate_password(char* key, const char* imei) {
  zel::lockcode::SetLastError("");
  if (key == nullptr || imei == nullptr) {
    zel::lockcode::SetLastError("generate_password: a buffer is missing");
    return -1;
  }
  // Never read past the 16-byte IMEI buffer, terminated or not.
  const std::string text(imei, strnlen(imei, GEN_PWD_IMEI_BUFFER_SIZE));
  std::string value;
  std::string error;
  if (!zel::lockcode::DeriveCode("cell-lock", text, value, error)) {
    zel::lockcode::SetLastError("generate_password: " + error);
    return -1;
  }
  std::memcpy(key, value.c_str(), value.size() + 1);
  return 0;
}

extern "C" __attribute__((visibility("default"))) int generate_password_error(char* buffer, size_t capacity) {
  return zel::lockcode::CopyLastError(buffer, capacity);
}
