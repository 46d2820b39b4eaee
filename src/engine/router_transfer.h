#pragma once
// The router module's steps of a position's run: the image transfer with the
// router's verdict per unit, the NVRAM erase and the return to the default
// address. Each returns whether it succeeded; a failure has set the task's
// result (except ClearRouterNvram, whose caller decides).
#include <cstdint>

#include "engine/position_task.h"
#include "package/firmware_package.h"

namespace zel {

// Every unit of `package`: a begin packet announcing the unit's size, the
// image as a paced raw stream, then the router's result packet.
bool TransferRouterImages(CPositionTask& task, const CFirmwarePackage& package);
// The begin packet of `kind` (PKT_RUT, PKT_DLOAD) with `value`, up to 5 tries.
bool SendBeginPacket(CPositionTask& task, int kind, std::uint32_t value);
bool ClearRouterNvram(CPositionTask& task);
bool RestoreRouterIp(CPositionTask& task);

}  // namespace zel
