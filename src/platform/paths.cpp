/*
 * Computes the program's per-user directories from the executable's link, HOME and XDG variables,
 * each returned with a trailing '/'. Environment values count only when absolute; otherwise each
 * directory falls back to a fixed place under HOME or the temporary directory. It also wraps POSIX
 * checks, directory creation and listing.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/environment.h"

namespace zel {
namespace {

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  return dir;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const std::string value = EnvironmentText(name);
  // A relative or empty value, e.g. XDG_CONFIG_HOME=conf, is ignored in favour of the fallback.
  return (!value.empty() && value.front() == '/') ? value : fallback;
}

std::string Home() {
  const std::string home = EnvironmentText("HOME");
  return home.empty() ? std::string("/tmp") : home;
}

}  // namespace

std::string ProgramDirectory() {
  char buffer[PATH_MAX];
  // readlink adds no terminating NUL, so n gives the string's length; the last component is then
  // cut off to leave the directory.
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
  const std::string runtime = EnvironmentText("XDG_RUNTIME_DIR");
  if (!runtime.empty() && runtime.front() == '/') return WithSlash(runtime) + "zel/";
  // Without an absolute XDG_RUNTIME_DIR the directory is made per user by uid, e.g.
  // /tmp/zel-1000/.
  return TempDirectory() + "zel-" + std::to_string(getuid()) + "/";
}

bool MakeDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // Each '/' after the first character ends a prefix to create, then npos gives the whole path:
    // "/a/b" creates "/a", then "/a/b"; an existing prefix reports EEXIST and is passed over.
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  // The final stat confirms a directory, since EEXIST also appears when a plain file holds the
  // name.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectoryWritable(const std::string& dir) { return access(dir.c_str(), W_OK) == 0; }

std::vector<std::string> ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) return names;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(stream);
  return names;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

}  // namespace zel
