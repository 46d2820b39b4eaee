#pragma once
// The wireless module's downloader: DLD_INIT / DLD_WRITE / DLD_END / DIAG_RESET
// frames arriving through the router's TCP link, checked and recorded unit by
// unit, and answered with an acknowledgement or a negative one.
#include <cstdint>
#include <vector>

#include "sim_context.h"

namespace zel::termsim {

struct FrameReply {
  bool send = false;
  std::vector<std::uint8_t> payload;
  std::uint32_t delayMs = 0;  // scaled
  bool corruptFcs = false;
};

// Handles one decoded frame whose first byte is not the router packet marker.
FrameReply HandleDownloaderFrame(CSimContext& ctx, CSimTerminal& t, const std::uint8_t* p,
                                 std::size_t n);

// Starts the module's restart (after a reset): silent for the reboot time, then
// back in normal mode, with the new version after a clean download.
void RebootWirelessModule(CSimContext& ctx, CSimTerminal& t);

}  // namespace zel::termsim
