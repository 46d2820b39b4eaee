#pragma once
// The factory client library as the product loads it (dlopen, CreateObject,
// Init, calls by slot), a store per test on either backend, and zel-qarn.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/temp_env.h"
#include "zel/qarn_ate_communicate.h"

namespace zel::test {

inline constexpr const char* kQarnLibraryPath = ZEL_BIN_DIR "/plugins/qarn/libQarnAteCommunicate.so";
inline constexpr const char* kZelQarnPath = ZEL_BIN_DIR "/tools/qarn/zel-qarn";

// dlopen of the built library; the handle stays open for the process.
QarnCreateObjectFn LoadQarnLibrary(std::string& error);

// One link, released on destruction. Calls go through the operation table.
class QarnLink {
 public:
  QarnLink();
  ~QarnLink();
  QarnLink(const QarnLink&) = delete;
  QarnLink& operator=(const QarnLink&) = delete;

  bool Created() const { return m_pLink != nullptr; }
  QarnAteCommunicate* Raw() { return m_pLink; }
  const QarnAteCommunicateVtbl& Ops() { return *m_pLink->vtbl; }

  int Init(const std::string& serverAddress = "");
  std::string Error();

  // The operations with their out-parameters made plain.
  int GetImei(const std::string& sn, std::string& imei, size_t capacity = QARN_IMEI_CAPACITY);
  int GetMac(const std::string& sn, std::string& mac, size_t capacity = QARN_MAC_CAPACITY);
  int GetPhyItem(const std::string& imei, const std::string& name, std::string& value, size_t capacity = 256);
  int GetCustomizedInfo(std::vector<std::pair<std::string, std::string>>& records, std::vector<int>* numbers = nullptr);
  int GetBatchInfo(const std::string& sn, std::vector<std::pair<std::string, std::string>>& entries,
                   const char* customer = "QUELIX");
  int AutoLink(const std::string& sn, const std::string& board, int32_t& kind);
  int GetPhyType(const std::string& sn, int32_t& kind);
  int CheckUnique(const std::string& sn, const std::string& name, const std::string& value, int32_t& inUse);

 private:
  QarnAteCommunicate* m_pLink = nullptr;
};

// Where a test's store lives.
enum class Backend { kSqlite, kPostgres };
std::string BackendName(const testing::TestParamInfo<Backend>& info);

// A fresh store for the running test: a SQLite file in a scratch directory or
// a new database on the test's PostgreSQL server. QARN_STORE names it while
// the fixture lives. Tests skip only where PostgreSQL binaries are missing.
class QarnStoreTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;

  // zel-qarn with --store set to this test's store.
  ProcessResult Admin(std::vector<std::string> args);
  // The same, failing the test unless it exits 0.
  void AdminOk(const std::vector<std::string>& args);

  std::string m_strStore;
  TempDir m_dir;
  ScopedEnv m_env;
};

}  // namespace zel::test
