#pragma once
// Which addresses the simulator may take on. It emulates terminals on this host
// only: every terminal address must lie in 127.0.0.0/8, unless the simulator is
// told it runs in a network namespace of its own (--netns NAME), where the test
// host's addresses are private to that namespace.
#include <cstdint>
#include <string>

namespace zel::termsim {

inline bool IsLoopback(std::uint32_t hostOrder) { return (hostOrder >> 24) == 127; }

// True when this process's network namespace differs from that of process 1
// (and, when /run/netns/NAME exists, is that namespace). Fills `error` otherwise.
bool VerifyNetworkNamespace(const std::string& name, std::string& error);

class CAddressPolicy {
 public:
  explicit CAddressPolicy(bool anyAddress = false) : m_anyAddress(anyAddress) {}
  bool Allowed(std::uint32_t hostOrder) const { return m_anyAddress || IsLoopback(hostOrder); }
  bool AnyAddress() const { return m_anyAddress; }

 private:
  bool m_anyAddress;
};

}  // namespace zel::termsim
