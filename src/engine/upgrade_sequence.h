#pragma once
// The upgrade of one terminal position, from connection to final verdict.
#include "engine/download_manager.h"
#include "engine/run_options.h"

namespace zel {

// Position `index` of the engine's list, run on the calling thread with the
// engine's packages: the router module when a router package is loaded (then
// its NVRAM erase), the wireless module when a wireless package is loaded, and
// in multi-position mode the return to the default address after a fully
// successful run. Returns the result identifier (RESULT_SUCCESS on success).
int RunPosition(const CDownloadManager& engine, int index, const RunOptions& options);

}  // namespace zel
