#pragma once
// The version the wireless module of the engine's first position runs, read
// over AT for the one-click check.
#include <string>

#include "engine/download_manager.h"

namespace zel {

// 0, or RESULT_CONNECT_FAILED when there is no position or its terminal cannot
// be reached. `version` is set only when a wireless package is loaded (empty
// when the module did not answer).
int ReadWirelessVersion(const CDownloadManager& engine, std::string& version);

}  // namespace zel
