#pragma once
// The wireless module's steps of a position's run: NV backup, the switch to
// the downloader through the router, the unit-by-unit download and the
// restart. Each returns whether it succeeded; a failure has set the task's
// result.
#include <cstdint>

#include "engine/position_task.h"
#include "package/firmware_package.h"

namespace zel {

// The whole wireless step with `package`.
bool DownloadWirelessModule(CPositionTask& task, const CFirmwarePackage& package);
// Restarts the module (up to 3 tries).
bool RebootWirelessModule(CPositionTask& task);

}  // namespace zel
