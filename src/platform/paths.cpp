#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace zel {
namespace {

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  return dir;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value == '/') ? std::string(value) : fallback;
}

std::string Home() {
  const char* home = std::getenv("HOME");
  return (home != nullptr && *home != '\0') ? std::string(home) : std::string("/tmp");
}

}  // namespace

std::string ProgramDirectory() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return "./";
  std::string path(buffer, static_cast<std::size_t>(n));
  return WithSlash(path.substr(0, path.find_last_of('/')));
}

std::string TempDirectory() { return WithSlash(EnvOr("TMPDIR", "/tmp")); }

std::string ConfigDirectory() {
  return WithSlash(EnvOr("XDG_CONFIG_HOME", Home() + "/.config")) + "zel/";
}

std::string StateDirectory() {
  return WithSlash(EnvOr("XDG_STATE_HOME", Home() + "/.local/state")) + "zel/";
}

std::string RuntimeDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/') return WithSlash(runtime) + "zel/";
  return TempDirectory() + "zel-" + std::to_string(getuid()) + "/";
}

bool MakeDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectoryWritable(const std::string& dir) { return access(dir.c_str(), W_OK) == 0; }

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

}  // namespace zel
