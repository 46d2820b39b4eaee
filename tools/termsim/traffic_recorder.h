#pragma once
// --record DIR: every TCP connection's traffic in DIR/tcp-<n>.trace and the UDP
// control traffic in DIR/udp.trace, one line per read or write:
//   <ms since start> << 7E 41 00 ...     (received)
//   <ms since start> >> 7E 02 ...        (sent)
// Lines starting with '#' describe the connection. The hex form is the one
// ParseHex reads, so a trace can be replayed or cut into fuzz seeds.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace zel::termsim {

class CTrafficRecorder {
 public:
  CTrafficRecorder() = default;
  ~CTrafficRecorder();
  CTrafficRecorder(const CTrafficRecorder&) = delete;
  CTrafficRecorder& operator=(const CTrafficRecorder&) = delete;

  bool Open(const std::string& dir, std::string& error);
  bool IsOpen() const { return !m_dir.empty(); }

  void BeginConnection(std::uint64_t id, const std::string& description);
  void Tcp(std::uint64_t id, std::uint64_t atMs, bool inbound, const std::uint8_t* data,
           std::size_t length);
  void EndConnection(std::uint64_t id, const std::string& why);
  void Udp(std::uint64_t atMs, bool inbound, const std::string& peer, const std::string& local,
           const std::uint8_t* data, std::size_t length);

 private:
  static void WriteLine(std::FILE* file, std::uint64_t atMs, bool inbound, const std::uint8_t* data,
                        std::size_t length);

  std::string m_dir;
  std::FILE* m_udp = nullptr;
  std::map<std::uint64_t, std::FILE*> m_connections;
};

}  // namespace zel::termsim
