/*
 * Reads the wireless module's version over AT from the engine's first position, without a log; it
 * connects, queries only when a wireless package is loaded, then disconnects.
 */
#include "engine/wireless_version.h"

#include "protocol/diag_caller.h"
#include "text/text_ids.h"

namespace zel {

int ReadWirelessVersion(const CDownloadManager& engine, std::string& version) {
  // No log: the version check writes no file.
  CDiagCaller caller;
  if (engine.GetPositionCount() == 0 || !caller.Connect(engine.GetPosition(0).IpText())) return RESULT_CONNECT_FAILED;
  if (engine.IsPackageLoaded(PACKAGE_WIRELESS)) {
    std::string answer;
    if (!caller.At().AT_QueryVersion(answer)) answer.clear();
    version = answer;
  }
  caller.Disconnect();
  return 0;
}

}  // namespace zel
