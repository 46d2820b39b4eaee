#pragma once
// Where the program finds itself and keeps its files (XDG directories on Linux).
#include <string>
#include <vector>

namespace zel {

// Directory of the running executable, ending with '/'.
std::string ProgramDirectory();
// Temporary directory ($TMPDIR or /tmp), ending with '/'.
std::string TempDirectory();
// Per-user configuration directory for this tool ($XDG_CONFIG_HOME/zel/), ending with '/'.
std::string ConfigDirectory();
// Per-user state directory for this tool ($XDG_STATE_HOME/zel/), ending with '/'.
std::string StateDirectory();
// Per-user runtime directory ($XDG_RUNTIME_DIR/zel/ or the temporary directory), ending with '/'.
std::string RuntimeDirectory();

// Creates a directory and its parents; an existing directory is fine.
bool MakeDirectories(const std::string& path);
bool FileExists(const std::string& path);
bool IsDirectoryWritable(const std::string& dir);
// The names in a directory in the order the system lists them, "." and ".."
// left out; empty when the directory cannot be read.
std::vector<std::string> ListDirectory(const std::string& dir);

// Absolute form of a path typed by a user (relative to the current directory);
// the path as given when the current directory cannot be read. The package
// code refuses very short paths, yet "fw.bin" in the current directory is fine.
std::string AbsolutePath(const std::string& path);

}  // namespace zel
