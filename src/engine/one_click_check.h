#pragma once
// The one-click check: find the packages and the one terminal on the bench,
// read the versions it runs and judge them against the packages. Shared by the
// one-click window and `zelctl check`.
#include <array>
#include <cstdint>
#include <string>

#include "engine/download_manager.h"

namespace zel {

struct CheckRow {
  std::string typeName;        // "Firmware of router module" / "Firmware of wireless module"
  std::string currentVersion;  // what the terminal runs; empty when unknown
  std::string packageVersion;  // empty when the slot is not loaded
  bool loaded = false;
  bool matches = true;
  int statusId = 0;            // 155 waiting for the upgrade, 153 mismatch, 158 not found
};

struct CheckOptions {
  // Packages are already in the engine's slots (compiled in or named files);
  // otherwise `directory` is scanned for *.bin files.
  bool packagesLoaded = false;
  std::string directory;
  // The allow word: non-zero allows the upgrade despite a version mismatch.
  std::uint32_t allowWord = 0;
};

struct CheckOutcome {
  bool allowed = false;
  // A reason the check stopped early (134, 135 or 137), 0 when it ran through.
  int messageId = 0;
  std::array<CheckRow, 2> rows;
};

// `previousWirelessVersion` is kept when the wireless module cannot be reached,
// as the window keeps its row from the last check. The terminal found becomes
// the engine's only position.
CheckOutcome RunOneClickCheck(CDownloadManager& engine, const CheckOptions& options,
                              const std::string& previousWirelessVersion = {});

}  // namespace zel
