/*
 * Writes hex traces of simulator traffic. Open creates the directory and the UDP trace, and
 * BeginConnection opens one file per TCP connection id. Tcp and Udp append one line per read or
 * write, and EndConnection or the destructor closes the files. Without a successful Open,
 * BeginConnection opens nothing and m_udp stays null, so Tcp and Udp write nothing.
 */
#include "traffic_recorder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace zel::termsim {

CTrafficRecorder::~CTrafficRecorder() {
  for (auto& [id, file] : m_connections) std::fclose(file);
  if (m_udp != nullptr) std::fclose(m_udp);
}

bool CTrafficRecorder::Open(const std::string& dir, std::string& error) {
  if (dir.empty()) {
    error = "--record needs a directory";
    return false;
  }
  // An existing directory is accepted and reused; trace files already in it are overwritten by the
  // "w" opens.
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    error = "cannot create " + dir + ": " + std::strerror(errno);
    return false;
  }
  m_dir = dir;
  m_udp = std::fopen((m_dir + "/udp.trace").c_str(), "w");
  if (m_udp == nullptr) {
    error = "cannot write " + m_dir + "/udp.trace: " + std::strerror(errno);
    // Clearing the directory keeps IsOpen false after a failed Open.
    m_dir.clear();
    return false;
  }
  return true;
}

void CTrafficRecorder::WriteLine(std::FILE* file, std::uint64_t atMs, bool inbound,
                                 const std::uint8_t* data, std::size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::fprintf(file, "%llu %s", static_cast<unsigned long long>(atMs), inbound ? "<<" : ">>");
  for (std::size_t i = 0; i < length; ++i) {
    // Each byte becomes a space and two uppercase hex digits, e.g. 0x7E gives " 7E".
    const char hex[3] = {' ', kDigits[data[i] >> 4], kDigits[data[i] & 0xF]};
    std::fwrite(hex, 1, 3, file);
  }
  std::fputc('\n', file);
}

void CTrafficRecorder::BeginConnection(std::uint64_t id, const std::string& description) {
  // A second Begin for a live id keeps the first file, and if the file cannot be created the
  // connection is simply not traced.
  if (!IsOpen() || m_connections.count(id) != 0) return;
  const std::string path = m_dir + "/tcp-" + std::to_string(id) + ".trace";
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return;
  std::fprintf(file, "# %s\n", description.c_str());
  m_connections[id] = file;
}

void CTrafficRecorder::Tcp(std::uint64_t id, std::uint64_t atMs, bool inbound,
                           const std::uint8_t* data, std::size_t length) {
  const auto it = m_connections.find(id);
  if (it == m_connections.end() || length == 0) return;
  WriteLine(it->second, atMs, inbound, data, length);
}

void CTrafficRecorder::EndConnection(std::uint64_t id, const std::string& why) {
  const auto it = m_connections.find(id);
  if (it == m_connections.end()) return;
  std::fprintf(it->second, "# closed: %s\n", why.c_str());
  std::fclose(it->second);
  m_connections.erase(it);
}

void CTrafficRecorder::Udp(std::uint64_t atMs, bool inbound, const std::string& peer,
                           const std::string& local, const std::uint8_t* data, std::size_t length) {
  if (m_udp == nullptr) return;
  std::fprintf(m_udp, "# %s %s %s\n", local.c_str(), inbound ? "from" : "to", peer.c_str());
  WriteLine(m_udp, atMs, inbound, data, length);
  // Flushed per datagram, unlike the TCP files, whose buffered lines reach disk when fclose runs.
  std::fflush(m_udp);
}

}  // namespace zel::termsim
