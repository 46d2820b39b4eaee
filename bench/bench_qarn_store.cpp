// IMEI hand-outs per second from the substitute factory library, as the
// product calls it (dlopen, CreateObject, Init, ValidateWorkstate + GetImei
// per unit), on SQLite and on a PostgreSQL server on a Unix socket; one link,
// and four links on four threads (positions of a station).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "store_admin.h"
#include "store_location.h"
#include "zel/qarn_ate_communicate.h"
#ifdef ZEL_BENCH_HAVE_PG_SERVER
#include "support/postgres_server.h"
#endif

namespace {

constexpr int kHandOuts = 2000;

QarnCreateObjectFn Create() {
  static QarnCreateObjectFn create = [] {
    void* handle = dlopen(ZEL_BIN_DIR "/plugins/qarn/libQarnAteCommunicate.so", RTLD_NOW | RTLD_LOCAL);
    return handle != nullptr ? reinterpret_cast<QarnCreateObjectFn>(dlsym(handle, "CreateObject")) : nullptr;
  }();
  return create;
}

// A fresh store with enough IMEIs for every thread's iterations; empty on failure.
std::string PrepareStore(bool postgres, int imeis, std::string& error) {
  static std::atomic<int> next{0};
  std::string store;
  if (postgres) {
#ifdef ZEL_BENCH_HAVE_PG_SERVER
    auto& server = zel::test::PostgresServer::Shared();
    store = server.CreateDatabase("bench" + std::to_string(getpid()) + "_" + std::to_string(next++));
    error = server.Problem();
#else
    error = "built without the test support (ZEL_BUILD_TESTS=OFF)";
#endif
  } else {
    store = "/tmp/zel-bench-qarn-" + std::to_string(getpid()) + "-" + std::to_string(next++) + ".db";
  }
  if (store.empty()) return {};
  auto connection = zel::qarn::OpenStore(zel::qarn::ChooseStore(store, ""), error);
  if (!connection) return {};
  zel::qarn::StoreAdmin admin(*connection);
  int added = 0;
  if (!admin.SeedImeis("35693803", imeis, added, nullptr)) {
    error = admin.LastError();
    return {};
  }
  return store;
}

// Prepared before the threads start (Setup), removed after them (Teardown).
std::string g_store;
std::string g_storeError;

void Prepare(const benchmark::State& state, bool postgres) {
  g_store = PrepareStore(postgres, kHandOuts * state.threads() + 10, g_storeError);
  setenv("QARN_STORE", g_store.c_str(), 1);
}

void PrepareSqlite(const benchmark::State& state) { Prepare(state, false); }
void PreparePostgres(const benchmark::State& state) { Prepare(state, true); }

void RemoveSqlite(const benchmark::State&) {
  for (const char* suffix : {"", "-wal", "-shm"}) unlink((g_store + suffix).c_str());
}

void BM_ImeiHandOut(benchmark::State& state) {
  if (g_store.empty()) {
    state.SkipWithError(g_storeError.c_str());
    return;
  }
  QarnCreateObjectFn create = Create();
  QarnAteCommunicate* link = create != nullptr ? create(QARN_INTERFACE_NAME, nullptr) : nullptr;
  if (link == nullptr || link->vtbl->Init(link, "XG151", "", "ZQT4R2XL07", "1000", 0) != QARN_OK) {
    state.SkipWithError("no link");
    return;
  }
  int unit = 0;
  char imei[QARN_IMEI_CAPACITY];
  for (auto _ : state) {
    const std::string sn = "B" + std::to_string(state.thread_index()) + "-" + std::to_string(unit++);
    if (link->vtbl->ValidateWorkstate(link, sn.c_str()) != QARN_OK ||
        link->vtbl->GetImei(link, sn.c_str(), imei, sizeof imei) == QARN_FAILED) {
      state.SkipWithError("hand-out failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  link->vtbl->Release(link);
}

BENCHMARK(BM_ImeiHandOut)->Name("ImeiHandOut/SQLite")->Setup(PrepareSqlite)->Teardown(RemoveSqlite)
    ->Iterations(kHandOuts)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_ImeiHandOut)->Name("ImeiHandOut/PostgreSQL")->Setup(PreparePostgres)
    ->Iterations(kHandOuts)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
