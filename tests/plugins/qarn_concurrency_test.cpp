// Hand-outs under concurrency: positions (threads, one link each) and
// stations (processes) taking IMEIs and MACs from one store at once never
// receive one value twice, and a pool that runs dry fails cleanly.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "identity_values.h"
#include "platform/clock.h"
#include "qarn_fixture.h"

namespace zel::test {
namespace {

// Each pool holds 60 values, while each test below demands 80 units, so 20 requests must meet an
// exhausted pool.
constexpr int kPool = 60;
constexpr int kUnitsPerWorker = 40;
// The overall bound, in milliseconds, for reading the children's output.
constexpr std::uint64_t kDeadlineMs = 180000;

// One worker's hand-outs, one line each: "ok SN IMEI MAC" or "fail SN TEXT".
std::string TakeIdentities(const std::string& prefix, int units) {
  // Each worker creates its own link, because a link keeps its own current unit and error text.
  QarnLink link;
  std::ostringstream out;
  // A link that is missing or cannot initialise yields a single init-failed line; no parsed line
  // can then be ok.
  if (!link.Created() || link.Init() != QARN_OK) return "init-failed " + (link.Created() ? link.Error() : "") + "\n";
  for (int i = 0; i < units; ++i) {
    const std::string sn = prefix + std::to_string(i);
    std::string imei;
    std::string mac;
    // The unit is registered first; a unit counts as served only when it gets both an IMEI and a
    // MAC.
    if (link.Ops().ValidateWorkstate(link.Raw(), sn.c_str()) != QARN_OK || link.GetImei(sn, imei) == QARN_FAILED ||
        link.GetMac(sn, mac) != QARN_OK) {
      out << "fail " << sn << " " << link.Error() << "\n";
    } else {
      out << "ok " << sn << " " << imei << " " << mac << "\n";
    }
  }
  return out.str();
}

// Checks the workers' lines together: values unique, exactly the pool handed out.
void ExpectDistinctHandOuts(const std::string& lines, int demanded) {
  std::set<std::string> imeis;
  std::set<std::string> macs;
  int handed = 0;
  int refused = 0;
  std::istringstream in(lines);
  std::string word;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string status, sn, imei, mac;
    // A fail line is split into words as well, so its imei and mac fields hold fragments of the
    // error text and are ignored.
    fields >> status >> sn >> imei >> mac;
    if (status == "ok") {
      ++handed;
      EXPECT_TRUE(imeis.insert(imei).second) << "IMEI " << imei << " handed out twice";
      EXPECT_TRUE(macs.insert(mac).second) << "MAC " << mac << " handed out twice";
      EXPECT_TRUE(qarn::IsValidImei(imei)) << imei;
    } else {
      ++refused;
      // Every line that is not ok, an init-failed line included, must carry the exhaustion
      // message.
      EXPECT_NE(line.find("pool is exhausted"), std::string::npos) << line;
    }
  }
  // Exactly the whole pool is handed out, and each unit demanded yields exactly one line.
  EXPECT_EQ(handed, kPool);
  EXPECT_EQ(handed + refused, demanded);
}

class QarnConcurrencyTest : public QarnStoreTest {
 protected:
  void SetUp() override {
    QarnStoreTest::SetUp();
    // The base SetUp skips when PostgreSQL is missing, or fails; seeding then would run zel-qarn
    // without a store.
    if (IsSkipped() || HasFatalFailure()) return;
    AdminOk({"seed", "--tac", "86123400", "--imeis", std::to_string(kPool), "--mac-from", "02:AA:00:00:00:00",
             "--macs", std::to_string(kPool)});
  }

  void ExpectPoolsEmpty() {
    const ProcessResult shown = Admin({"show", "--json"});
    // Parsing with exceptions turned off, so malformed output fails the comparisons below instead
    // of throwing.
    const nlohmann::json store = nlohmann::json::parse(shown.out, nullptr, false);
    EXPECT_EQ(store["free_imeis"], 0) << shown.out;
    EXPECT_EQ(store["free_macs"], 0);
  }
};

TEST_P(QarnConcurrencyTest, PositionsOnThreadsNeverShareAValue) {
  constexpr int kThreads = 4;
  std::vector<std::string> outputs(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Four threads times 20 units gives 80 demands against 60 values. Each thread writes only its
    // own slot of outputs, so the vector needs no lock, and it is read only after every join.
    threads.emplace_back([&outputs, t] { outputs[t] = TakeIdentities("T" + std::to_string(t) + "-", kUnitsPerWorker / 2); });
  }
  for (std::thread& thread : threads) thread.join();
  std::string all;
  for (const std::string& output : outputs) all += output;
  ExpectDistinctHandOuts(all, kThreads * kUnitsPerWorker / 2);
  ExpectPoolsEmpty();
}

// Reads a child's pipe to its end, bounded by the deadline.
std::string ReadAll(int fd, std::uint64_t deadline) {
  std::string text;
  char buffer[4096];
  // The 200 ms poll slices keep the deadline checked while a child is still working.
  while (TickMs() < deadline) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 200) <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A read of 0 is end of file: the child has exited, and no other process still holds the write
    // end.
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

TEST_P(QarnConcurrencyTest, StationsInTwoProcessesNeverShareAValue) {
  constexpr int kProcesses = 2;
  std::vector<pid_t> children;
  std::vector<int> pipes;
  for (int p = 0; p < kProcesses; ++p) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child closes its read end, writes its lines in one write and leaves with _exit, skipping
    // the exit handlers and destructors inherited from the test process. Status 1 marks a short
    // write.
    if (pid == 0) {
      close(fds[0]);
      const std::string output = TakeIdentities("P" + std::to_string(p) + "-", kUnitsPerWorker);
      const ssize_t written = write(fds[1], output.data(), output.size());
      _exit(written == static_cast<ssize_t>(output.size()) ? 0 : 1);
    }
    // The parent's copy of the write end is closed before the next fork, so the later child does
    // not inherit it and the reader still sees end of file.
    close(fds[1]);
    children.push_back(pid);
    pipes.push_back(fds[0]);
  }
  // Both children write once at their end; read them in turn, then reap.
  const std::uint64_t deadline = TickMs() + kDeadlineMs;
  std::string all;
  // Pipes are read one after the other; a child waiting on a full pipe resumes once the parent
  // reaches it.
  for (int fd : pipes) {
    all += ReadAll(fd, deadline);
    close(fd);
  }
  for (pid_t child : children) {
    // A status of -1 leads to the child being killed, so no worker outlives the test.
    const int status = WaitProcess(child, 10000);
    if (status == -1) KillProcess(child);
    EXPECT_EQ(status, 0) << "worker process " << child;
  }
  // An init-failed line is reported with its own text here, before the counting below would report
  // it only as a wrong count.
  EXPECT_EQ(all.find("init-failed"), std::string::npos) << all;
  ExpectDistinctHandOuts(all, kProcesses * kUnitsPerWorker);
  ExpectPoolsEmpty();
}

// Both backends face the same contention.
INSTANTIATE_TEST_SUITE_P(Backends, QarnConcurrencyTest, testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

}  // namespace
}  // namespace zel::test
