#include "address_policy.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace zel::termsim {

namespace {

bool NamespaceId(const std::string& name, const char* path, struct stat& out, std::string& error) {
  if (stat(path, &out) != 0) {
    error = "--netns " + name + ": cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool VerifyNetworkNamespace(const std::string& name, std::string& error) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    error = "--netns needs a namespace name";
    return false;
  }
  struct stat self{}, init{};
  if (!NamespaceId(name, "/proc/self/ns/net", self, error) ||
      !NamespaceId(name, "/proc/1/ns/net", init, error)) {
    return false;
  }
  if (self.st_dev == init.st_dev && self.st_ino == init.st_ino) {
    error = "--netns " + name + ": this process runs in the host's network namespace";
    return false;
  }
  // A named namespace created with `ip netns add` is bound under /run/netns.
  const std::string named = "/run/netns/" + name;
  struct stat bound{};
  // When /run/netns/NAME is missing or cannot be read, the check passes; it fails only when that
  // bound namespace has another identity than this process's.
  if (stat(named.c_str(), &bound) == 0 && (bound.st_dev != self.st_dev || bound.st_ino != self.st_ino)) {
    error = "--netns " + name + ": this process does not run in that namespace";
    return false;
  }
  return true;
}

}  // namespace zel::termsim
