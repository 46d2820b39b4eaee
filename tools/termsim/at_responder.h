#pragma once
// The wireless module's AT command interpreter (normal software only): serial
// numbers, version, IMEI, SIM state, NV backup, data lock, SIM and PIN locks,
// emergency numbers. Answers are formatted the way the module sends them: CR LF
// around each information line, then "OK" or "ERROR".
#include <cstdint>
#include <string>

#include "sim_context.h"

namespace zel::termsim {

struct AtReply {
  bool answer = false;      // false: the module says nothing
  std::string text;         // the answer after the echo
  std::uint32_t deviceMs = 0;  // unscaled time the command takes on the module
};

// `line` is the command text without its terminating CR (as received).
AtReply HandleAtCommand(CSimContext& ctx, CSimTerminal& t, const std::string& line);

}  // namespace zel::termsim
