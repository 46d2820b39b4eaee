// The substitute lock-code libraries through their C contracts: codes follow
// the documented stand-in derivation, and without a proper station key every
// call fails with the reason instead of using some default key.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sha256.h"
#include "support/temp_env.h"
#include "zel/gen_pwd.h"
#include "zel/imei_rewrite_generator.h"
#include "zel/lock_encrypt_generator.h"

namespace zel::test {
namespace {

// The IMEI every derivation below is computed from; its last digit is a correct Luhn check digit,
// so any IMEI validation in the libraries accepts it.
constexpr const char* kImei = "356938035643809";
// Written to the key file in SetUp and used unchanged as the HMAC key in Expected, so both sides
// must agree on it byte for byte; its 28 bytes clear the 16-byte minimum that the short-key case
// checks.
constexpr const char* kKey = "0123456789abcdef-station-key";

// RTLD_NOW resolves every symbol at open, so a library with unresolved references fails here
// instead of at its first call. EXPECT_NE records a missing library but lets the caller continue,
// and SetUp's ASSERT catches the null pointer. The handle is never closed, so the returned
// function pointer stays valid for the rest of the process.
template <typename Fn>
Fn Load(const std::string& file, const char* symbol) {
  void* handle = dlopen((std::string(ZEL_BIN_DIR) + "/plugins/lockcode/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle, nullptr) << dlerror();
  return handle != nullptr ? reinterpret_cast<Fn>(dlsym(handle, symbol)) : nullptr;
}

// The documented derivation, written out independently of the libraries.
std::string Expected(const std::string& purpose, const std::string& imei) {
  // The message is the versioned prefix, the purpose and the IMEI joined by colons, so each
  // purpose ("lock-1", "cell-lock", ...) gives an unrelated code for the same IMEI.
  const Sha256Digest digest = HmacSha256(kKey, "zel-lock-code/1:" + purpose + ":" + imei);
  unsigned long long number = 0;
  // Folds the first 8 digest bytes big-endian into 64 bits; reducing modulo 100000000 leaves 8
  // decimal digits, and %08llu pads them, so a remainder of 1234 becomes "00001234".
  for (int i = 0; i < 8; ++i) number = (number << 8) | digest[static_cast<size_t>(i)];
  // 16 bytes hold the 8 digits and the terminator with room to spare.
  char text[16];
  std::snprintf(text, sizeof text, "%08llu", number % 100000000ULL);
  return text;
}

class LockCodeTest : public testing::Test {
 protected:
  void SetUp() override {
    // The key file ends in a newline; the short-key case shows the libraries do not count it
    // toward the key length.
    ASSERT_TRUE(WriteFileBytes(m_dir.File("lock.key"), std::string(kKey) + "\n"));
    m_env.Set("ZEL_LOCK_KEY_FILE", m_dir.File("lock.key"));
    // Five entry points from three libraries; opening the same file a second time returns the
    // already loaded library, so the code and error functions of one library share its state.
    m_lock = Load<LockEncryptGeneratorFn>(LOCK_ENCRYPT_GENERATOR_LIBRARY_FILE, LOCK_ENCRYPT_GENERATOR_SYMBOL);
    m_lockError = Load<LockEncryptGeneratorErrorFn>(LOCK_ENCRYPT_GENERATOR_LIBRARY_FILE,
                                                    LOCK_ENCRYPT_GENERATOR_ERROR_SYMBOL);
    m_cell = Load<GeneratePasswordFn>(GEN_PWD_LIBRARY_FILE, GEN_PWD_SYMBOL);
    m_cellError = Load<GeneratePasswordErrorFn>(GEN_PWD_LIBRARY_FILE, GEN_PWD_ERROR_SYMBOL);
    m_rewrite = Load<ImeiRewriteGeneratorFn>(IMEI_REWRITE_LIBRARY_FILE, IMEI_REWRITE_SYMBOL);
    // Any null pointer ends the test here, before a test body calls through it.
    ASSERT_TRUE(m_lock && m_lockError && m_cell && m_cellError && m_rewrite);
  }

  // As the lock step calls it: 100-byte buffers, length 15, output size 8.
  std::string LockCode(int type, const std::string& imei, int* rc = nullptr) {
    // Both buffers start zero-filled: a shorter IMEI stays terminated, and a call that writes
    // nothing leaves out empty, which the failure tests compare against "".
    char in[LOCK_ENCRYPT_BUFFER_SIZE] = {};
    char out[LOCK_ENCRYPT_BUFFER_SIZE] = {};
    std::memcpy(in, imei.data(), std::min(imei.size(), sizeof in));
    // The fixed contract values are passed, not imei.size(), so a 15-character input is the only
    // kind this helper sends correctly.
    const int result = m_lock(in, LOCK_ENCRYPT_IMEI_LENGTH, type, out, LOCK_ENCRYPT_CODE_LENGTH);
    if (rc != nullptr) *rc = result;
    return out;
  }

  // The cell-key function takes no length arguments, so the input's terminator and the fixed
  // buffer sizes are its only bounds.
  std::string CellKey(const std::string& imei, int* rc = nullptr) {
    char in[GEN_PWD_IMEI_BUFFER_SIZE] = {};
    char out[GEN_PWD_KEY_BUFFER_SIZE] = {};
    std::memcpy(in, imei.data(), std::min(imei.size(), sizeof in));
    const int result = m_cell(out, in);
    if (rc != nullptr) *rc = result;
    return out;
  }

  // Returns the reason the lock library kept for its most recent failed call.
  std::string LockError() {
    char text[512];
    m_lockError(text, sizeof text);
    return text;
  }

  // m_dir holds the key file, and m_env points ZEL_LOCK_KEY_FILE at it for the test.
  TempDir m_dir;
  ScopedEnv m_env;
  LockEncryptGeneratorFn m_lock = nullptr;
  LockEncryptGeneratorErrorFn m_lockError = nullptr;
  GeneratePasswordFn m_cell = nullptr;
  GeneratePasswordErrorFn m_cellError = nullptr;
  ImeiRewriteGeneratorFn m_rewrite = nullptr;
};

// Each entry point must match Expected with its own purpose string: "lock-" plus the type number,
// "cell-lock" or "imei-rewrite".
TEST_F(LockCodeTest, CodesFollowTheStandInDerivation) {
  const std::string sim = LockCode(LOCK_TYPE_SIM, kImei);
  EXPECT_EQ(sim, Expected("lock-1", kImei));
  EXPECT_EQ(LockCode(LOCK_TYPE_PIN, kImei), Expected("lock-2", kImei));
  // Bit 8 set on top of the SIM type yields the same code, so the libraries mask the type to its
  // low 8 bits.
  EXPECT_EQ(LockCode(0x100 | LOCK_TYPE_SIM, kImei), sim) << "only the low byte is the type";
  // Changing only the IMEI must change the code.
  EXPECT_NE(LockCode(LOCK_TYPE_SIM, "356938035643817"), sim);
  EXPECT_EQ(CellKey(kImei), Expected("cell-lock", kImei));
  char code[IMEI_REWRITE_CODE_CAPACITY] = {};
  char error[128] = {};
  ASSERT_EQ(m_rewrite(kImei, code, sizeof code, error, sizeof error), 0) << error;
  EXPECT_EQ(std::string(code), Expected("imei-rewrite", kImei));
  // The rewrite code must consist only of decimal digits.
  EXPECT_EQ(std::string(code).find_first_not_of("0123456789"), std::string::npos);
}

TEST_F(LockCodeTest, NoKeyOrAShortKeyFailsWithTheReason) {
  struct Case {
    std::string keyContent;  // empty: no file
    std::string expected;
  };
  // An empty keyContent means no file is written at all. For "short\n" the library reports 5
  // bytes, not the 6 written, so the newline is stripped before the 16-byte minimum is checked.
  for (const Case& c : {Case{"", "no station key: there is no file"}, Case{"short\n", "holds 5 bytes, at least 16"}}) {
    const std::string path = m_dir.File(c.keyContent.empty() ? "absent.key" : "short.key");
    if (!c.keyContent.empty()) {
      ASSERT_TRUE(WriteFileBytes(path, c.keyContent));
    }
    // The libraries were loaded in SetUp while the valid key was configured, yet each call must
    // fail here, so the key file is read at call time.
    ScopedEnv env("ZEL_LOCK_KEY_FILE", path);
    int rc = 0;
    EXPECT_EQ(LockCode(LOCK_TYPE_SIM, kImei, &rc), "");
    EXPECT_NE(rc, 0);
    // The message has to name both the reason and the key path.
    EXPECT_NE(LockError().find(c.expected), std::string::npos) << LockError();
    EXPECT_NE(LockError().find(path), std::string::npos) << LockError();
    EXPECT_EQ(CellKey(kImei, &rc), "");
    EXPECT_NE(rc, 0);
    char code[IMEI_REWRITE_CODE_CAPACITY] = {};
    char error[256] = {};
    // The rewrite function reports through the caller's error buffer and must also leave the code
    // buffer empty.
    EXPECT_NE(m_rewrite(kImei, code, sizeof code, error, sizeof error), 0);
    EXPECT_EQ(code[0], '\0');
    EXPECT_NE(std::string(error).find(c.expected), std::string::npos) << error;
  }
}

TEST_F(LockCodeTest, MalformedCallsFailWithoutReadingPastTheirBuffers) {
  char in[LOCK_ENCRYPT_BUFFER_SIZE] = {};
  char out[LOCK_ENCRYPT_BUFFER_SIZE] = {};
  std::memcpy(in, kImei, 15);
  // The buffer holds all 15 digits, but a stated length of 14 is refused, and the reason names
  // that length.
  EXPECT_NE(m_lock(in, 14, LOCK_TYPE_SIM, out, 8), 0);
  EXPECT_NE(LockError().find("IMEI length 14"), std::string::npos) << LockError();
  // An output size of 6 is below the 8 digits a code needs; the call fails and writes nothing.
  EXPECT_NE(m_lock(in, 15, LOCK_TYPE_SIM, out, 6), 0);
  EXPECT_EQ(out[0], '\0');

  // 16 IMEI characters and no terminator: refused, never read beyond.
  char unterminated[GEN_PWD_IMEI_BUFFER_SIZE];
  // Every byte is '7', so no terminator exists; the call must refuse the input instead of scanning
  // past the 16 bytes.
  std::memset(unterminated, '7', sizeof unterminated);
  char key[GEN_PWD_KEY_BUFFER_SIZE] = {};
  EXPECT_NE(m_cell(key, unterminated), 0);
  EXPECT_EQ(key[0], '\0');
  char text[256];
  m_cellError(text, sizeof text);
  EXPECT_NE(std::string(text).find("15 printable characters"), std::string::npos) << text;

  char code[IMEI_REWRITE_CODE_CAPACITY] = {};
  char error[128] = {};
  // One byte less than the capacity fails, and the message names the 9 bytes that 8 digits plus a
  // terminator need.
  EXPECT_NE(m_rewrite(kImei, code, IMEI_REWRITE_CODE_CAPACITY - 1, error, sizeof error), 0);
  EXPECT_NE(std::string(error).find("buffer of 9 bytes"), std::string::npos) << error;
  // A 14-digit IMEI is refused.
  EXPECT_NE(m_rewrite("35693803564380", code, sizeof code, error, sizeof error), 0);
  // A null IMEI with no error buffer (null, size 0) must still fail and must not write an error.
  EXPECT_NE(m_rewrite(nullptr, code, sizeof code, nullptr, 0), 0);
}

}  // namespace
}  // namespace zel::test
