#pragma once
// The simulator as a whole: checks the network profile and options, creates the
// terminals, binds the device port, runs the event loop until SIGTERM/SIGINT and
// writes the report.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim_options.h"

namespace zel::termsim {

class CSimulator {
 public:
  // Returns the process exit code: 0 after a clean stop, 1 when it could not start.
  static int Run(const SimOptions& options);
};

}  // namespace zel::termsim
