/*
 * Loads the factory client library with dlopen, takes its CreateObject entry point, and wraps one
 * created link so every call goes through the link's operation table. Each wrapper turns the C
 * out-parameters into strings and vectors: either buffers one byte larger than the capacity
 * passed, or callbacks that append to a container. QarnStoreTest prepares a fresh SQLite file or
 * PostgreSQL database per test and publishes it in QARN_STORE. A link's Init must therefore run
 * after that SetUp, and Admin runs zel-qarn against the same store so a test can seed data and
 * read it back.
 */
#include "qarn_fixture.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>

#include "support/postgres_server.h"

namespace zel::test {

// The handle is never closed, so the entry point stays valid for the process. A second call loads
// nothing new, and error receives dlerror's text or the missing-symbol message.
QarnCreateObjectFn LoadQarnLibrary(std::string& error) {
  void* handle = dlopen(kQarnLibraryPath, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    error = dlerror();
    return nullptr;
  }
  auto create = reinterpret_cast<QarnCreateObjectFn>(dlsym(handle, QARN_CREATE_OBJECT_SYMBOL));
  if (create == nullptr) error = "no CreateObject in " + std::string(kQarnLibraryPath);
  return create;
}

// If creation fails, m_pLink stays null and Created() reports it. EXPECT records the failure and
// lets the constructor finish, but Ops() and every wrapper dereference the link, so callers must
// check Created() first.
QarnLink::QarnLink() {
  std::string error;
  QarnCreateObjectFn create = LoadQarnLibrary(error);
  EXPECT_NE(create, nullptr) << error;
  if (create != nullptr) m_pLink = create(QARN_INTERFACE_NAME, nullptr);
}

// The link is released through its own operation table, once, on destruction.
QarnLink::~QarnLink() {
  if (m_pLink != nullptr) m_pLink->vtbl->Release(m_pLink);
}

// Apart from serverAddress, every argument is fixed. The store itself comes from QARN_STORE, so
// the environment must be set before this call.
int QarnLink::Init(const std::string& serverAddress) {
  return Ops().Init(m_pLink, "XG151", serverAddress.c_str(), "ZQT4R2XL07", "1000", 0);
}

std::string QarnLink::Error() {
  // A first call with no buffer returns the full message length. A message of 20 characters then
  // gets a 21-byte string, is filled, and is cut back to 20 so the terminator is dropped.
  const int32_t length = Ops().GetErrorMessage(m_pLink, nullptr, 0);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  Ops().GetErrorMessage(m_pLink, text.data(), text.size());
  text.resize(static_cast<size_t>(length));
  return text;
}

int QarnLink::GetImei(const std::string& sn, std::string& imei, size_t capacity) {
  // The library receives capacity, but the buffer has one more zero byte it is never told about,
  // so reading it as a C string stops by index capacity at the latest.
  std::vector<char> buffer(capacity + 1, '\0');
  const int rc = Ops().GetImei(m_pLink, sn.c_str(), buffer.data(), capacity);
  imei = buffer.data();
  return rc;
}

int QarnLink::GetMac(const std::string& sn, std::string& mac, size_t capacity) {
  std::vector<char> buffer(capacity + 1, '\0');
  const int rc = Ops().GetMac(m_pLink, sn.c_str(), buffer.data(), capacity);
  mac = buffer.data();
  return rc;
}

int QarnLink::GetPhyItem(const std::string& imei, const std::string& name, std::string& value, size_t capacity) {
  std::vector<char> buffer(capacity + 1, '\0');
  // Because the result is assigned only after the call, the same string can serve as both imei and
  // value, as one test does.
  const int rc = Ops().GetPhyItem(m_pLink, imei.c_str(), name.c_str(), buffer.data(), capacity);
  value = buffer.data();
  return rc;
}

namespace {

// Carries both destinations through the single void* context of the C callback; numbers may be
// null.
struct Collected {
  std::vector<std::pair<std::string, std::string>>* pairs;
  std::vector<int>* numbers;
};

}  // namespace

// records is cleared before the call, but numbers is only appended to. The lambdas capture
// nothing, so they convert to the plain function pointers that the C interface takes.
int QarnLink::GetCustomizedInfo(std::vector<std::pair<std::string, std::string>>& records, std::vector<int>* numbers) {
  records.clear();
  Collected collected{&records, numbers};
  return Ops().GetCustomizedInfo(
      m_pLink,
      [](void* context, const QarnSelfInfo* record) {
        auto* into = static_cast<Collected*>(context);
        into->pairs->emplace_back(record->name, record->value);
        if (into->numbers != nullptr) into->numbers->push_back(record->number);
      },
      &collected);
}

// Here the context is the vector itself, and entries arrive in the order the library reports them.
int QarnLink::GetBatchInfo(const std::string& sn, std::vector<std::pair<std::string, std::string>>& entries,
                           const char* customer) {
  entries.clear();
  return Ops().GetBatchInfo(
      m_pLink, sn.c_str(),
      [](void* context, const QarnBatchInfo* entry) {
        static_cast<std::vector<std::pair<std::string, std::string>>*>(context)->emplace_back(entry->strName,
                                                                                              entry->strValue);
      },
      &entries, customer);
}

int QarnLink::AutoLink(const std::string& sn, const std::string& board, int32_t& kind) {
  return Ops().AutoLink(m_pLink, sn.c_str(), board.c_str(), &kind, 1);
}

int QarnLink::GetPhyType(const std::string& sn, int32_t& kind) { return Ops().GetPhyType(m_pLink, sn.c_str(), &kind); }

int QarnLink::CheckUnique(const std::string& sn, const std::string& name, const std::string& value, int32_t& inUse) {
  return Ops().CheckUnique(m_pLink, sn.c_str(), name.c_str(), value.c_str(), &inUse);
}

// Names each instantiation, such as Backends/QarnLinkTest.Name/SQLite.
std::string BackendName(const testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kSqlite ? "SQLite" : "PostgreSQL";
}

// For SQLite, the store is a file in this test's scratch directory.
void QarnStoreTest::SetUp() {
  if (GetParam() == Backend::kSqlite) {
    m_strStore = m_dir.File("qarn.db");
  } else {
    // Without PostgreSQL binaries the macro skips the test.
    ZEL_REQUIRE_POSTGRES(server);
    static std::atomic<int> next{0};
    // The process id and a counter shared across tests keep database names distinct across
    // parallel test processes and across tests in one process: the third store of process 4242 is
    // "store4242_2".
    m_strStore = server.CreateDatabase("store" + std::to_string(getpid()) + "_" + std::to_string(next++));
    ASSERT_FALSE(m_strStore.empty()) << server.Problem();
  }
  // Links created from now on open this store through QARN_STORE.
  m_env.Set("QARN_STORE", m_strStore);
  // The lock-code stand-ins and the state directory stay inside the scratch directory.
  m_env.Set("XDG_STATE_HOME", m_dir.Path() + "state");
}

ProcessResult QarnStoreTest::Admin(std::vector<std::string> args) {
  // args is taken by value so the tool path and --store can be prepended: {"show"} runs as
  // zel-qarn --store <store> show.
  args.insert(args.begin(), {kZelQarnPath, "--store", m_strStore});
  return RunProcess(args);
}

void QarnStoreTest::AdminOk(const std::vector<std::string>& args) {
  const ProcessResult result = Admin(args);
  std::string line;
  for (const std::string& arg : args) line += " " + arg;
  // A fatal assertion in this helper ends only the helper, so the calling test goes on after a
  // failed command. The message repeats the command line and everything the process printed.
  ASSERT_EQ(result.exitCode, 0) << "zel-qarn" << line << ": " << result.out << result.err << result.error;
}

}  // namespace zel::test
