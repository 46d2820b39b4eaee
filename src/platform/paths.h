#pragma once
// Where the program finds itself and keeps its files (XDG directories on Linux).
#include <string>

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

}  // namespace zel
