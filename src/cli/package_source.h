#pragma once
// The package options shared by `zelctl check` and `zelctl upgrade`:
// --dir DIR (scan *.bin files, default the program's directory) or the files
// named by --router / --wireless.
#include <CLI/CLI.hpp>

#include <string>

#include "engine/download_manager.h"

namespace zel::cli {

struct PackageSource {
  std::string directory;
  std::string routerFile;
  std::string wirelessFile;

  void AddOptions(CLI::App& command);
  // Loads the packages into the engine's slots. False with a message for the
  // operator when nothing usable was loaded.
  bool Load(CDownloadManager& engine, std::string& message) const;
};

}  // namespace zel::cli
