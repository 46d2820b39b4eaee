// zel-termsim: terminals emulated on loopback, for rehearsing a station without
// hardware and for the end-to-end tests. See `zel-termsim --help`.
#include "platform/resource_limits.h"
#include "sim_options.h"
#include "simulator.h"

int main(int argc, char** argv) {
  zel::termsim::SimOptions options;
  int exitCode = 0;
  if (!zel::termsim::ParseCommandLine(argc, argv, options, exitCode)) return exitCode;
  // Every terminal holds a listener and a connection at once.
  zel::RaiseOpenFileLimit();
  return zel::termsim::CSimulator::Run(options);
}
