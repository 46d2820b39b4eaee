// Cost of the receive path per acknowledged 4 KB block: a framed download
// block (7-byte header + 4096 data bytes) goes out over a loopback TCP
// connection, an in-process peer thread answers each block with a short
// framed acknowledgement, and the adapter reads that acknowledgement.
//
// Variants:
//   ReceiveThread - the acknowledgement comes through the receive thread and
//                   the frame queue (as during the wireless download);
//   SyncRead      - the worker reads the acknowledgement itself;
//   ByteReads     - reference: the acknowledgement read one byte per port
//                   read, as a byte-at-a-time reader would.
// Counters per block: port system calls (send/recv/poll) on the client side,
// split by kind, and the adapter's port reads.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/byte_order.h"
#include "transport/hdlc_adapter.h"
#include "transport/hdlc_codec.h"
#include "transport/hdlc_deframer.h"
#include "transport/tcp_port.h"

namespace {

using zel::CHdlcAdapter;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kTimeoutMs = 10000;

// Accepts one connection on 127.0.0.1 (ephemeral port) and acknowledges
// every frame it receives with 02 + the block number, until the client closes.
class AckPeer {
 public:
  AckPeer() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(m_listen, 1) != 0) {
      std::abort();
    }
    socklen_t len = sizeof sa;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~AckPeer() {
    m_thread.join();
    ::close(m_listen);
  }
  std::uint16_t Port() const { return m_port; }

 private:
  void Serve() {
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The terminal's side takes frames of any length (a download block is
    // over 4 KB), so it cuts them itself rather than with the adapter's deframer.
    std::vector<std::uint8_t> in(65536);
    std::vector<std::uint8_t> frame;
    std::uint8_t ack[5] = {0x02};
    std::uint8_t out[zel::HdlcEncodedBound(sizeof ack)];
    for (;;) {
      ssize_t n = ::recv(fd, in.data(), in.size(), 0);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (in[i] != zel::kHdlcFlag) {
          frame.push_back(in[i]);
          continue;
        }
        if (frame.size() < 3) continue;
        const std::size_t payload = zel::HdlcDecode(frame.data(), frame.size(), frame.data());
        if (payload >= 5) {
          std::copy(frame.begin() + 1, frame.begin() + 5, ack + 1);  // block number
          const std::size_t len = zel::HdlcEncode(ack, sizeof ack, out, true);
          if (::send(fd, out, len, MSG_NOSIGNAL) != static_cast<ssize_t>(len)) n = -1;
        }
        frame.clear();
      }
      if (n < 0) break;
    }
    ::close(fd);
  }

  int m_listen = -1;
  std::uint16_t m_port = 0;
  std::thread m_thread;
};

// A download data payload: 42, block number BE32, length BE16, 4096 data bytes.
Bytes BlockPayload(std::uint32_t block) {
  Bytes payload(7 + 4096);
  payload[0] = 0x42;
  zel::StoreBe32(payload.data() + 1, block);
  zel::StoreBe16(payload.data() + 5, 4096);
  for (std::size_t i = 7; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 31);
  return payload;
}

void ReportPerBlock(benchmark::State& state, const zel::PortStats& before,
                    const zel::PortStats& after, std::uint64_t portReads) {
  const double blocks = static_cast<double>(state.iterations());
  state.counters["syscalls/block"] =
      static_cast<double>(after.SystemCalls() - before.SystemCalls()) / blocks;
  state.counters["send/block"] = static_cast<double>(after.sendCalls - before.sendCalls) / blocks;
  state.counters["recv/block"] = static_cast<double>(after.recvCalls - before.recvCalls) / blocks;
  state.counters["poll/block"] = static_cast<double>(after.pollCalls - before.pollCalls) / blocks;
  state.counters["portReads/block"] = static_cast<double>(portReads) / blocks;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
}

void RoundTrip(benchmark::State& state, bool receiveThread) {
  AckPeer peer;
  CHdlcAdapter adapter;
  if (!adapter.Open("127.0.0.1", peer.Port(), zel::PORT_TYPE_TCP)) {
    state.SkipWithError("open failed");
    return;
  }
  if (receiveThread) adapter.StartRecvThread();
  std::uint32_t block = 1;
  Bytes payload = BlockPayload(block);
  std::uint8_t ack[64];
  const zel::PortStats before = adapter.Port()->Stats();
  const std::uint64_t readsBefore = adapter.Stats().portReads;
  for (auto _ : state) {
    payload[4] = static_cast<std::uint8_t>(block);
    const std::uint8_t expected[5] = {0x02, payload[1], payload[2], payload[3], payload[4]};
    adapter.SetExpectedResponse(expected, sizeof expected);
    std::size_t length = 0;
    if (!adapter.WriteHdlc(true, payload.data(), payload.size(), kTimeoutMs) ||
        !adapter.Read(ack, sizeof ack, length, kTimeoutMs) || length != 5) {
      state.SkipWithError("exchange failed");
      break;
    }
    ++block;
  }
  ReportPerBlock(state, before, adapter.Port()->Stats(), adapter.Stats().portReads - readsBefore);
  adapter.Close();
}

void BM_ReceiveThread(benchmark::State& state) { RoundTrip(state, true); }
void BM_SyncRead(benchmark::State& state) { RoundTrip(state, false); }

void BM_ByteReads(benchmark::State& state) {
  AckPeer peer;
  zel::CTcpPort port;
  if (!port.SetAddress("127.0.0.1", peer.Port()) || !port.Open()) {
    state.SkipWithError("open failed");
    return;
  }
  Bytes frame(zel::HdlcEncodedBound(7 + 4096));
  std::uint32_t block = 1;
  Bytes payload = BlockPayload(block);
  zel::CHdlcDeframer deframer;
  const zel::PortStats before = port.Stats();
  for (auto _ : state) {
    payload[4] = static_cast<std::uint8_t>(block);
    const std::size_t len = zel::HdlcEncode(payload.data(), payload.size(), frame.data(), true);
    if (!port.Write(frame.data(), len, kTimeoutMs)) {
      state.SkipWithError("write failed");
      break;
    }
    bool done = false;
    while (!done) {
      std::uint8_t byte = 0;
      std::size_t got = 0;
      if (!port.Read(&byte, 1, got, kTimeoutMs)) {
        state.SkipWithError("read failed");
        return;
      }
      std::size_t consumed = 0;
      done = deframer.Feed(&byte, 1, consumed) == zel::CHdlcDeframer::Event::kFrame;
    }
    ++block;
  }
  const zel::PortStats after = port.Stats();
  ReportPerBlock(state, before, after, after.readCalls - before.readCalls);
}

}  // namespace

BENCHMARK(BM_ReceiveThread)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncRead)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ByteReads)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
