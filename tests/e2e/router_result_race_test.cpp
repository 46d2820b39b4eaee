// The router's verdict on an image may come back before the engine starts
// waiting for it: a router that flashes at once, and an engine held up between
// the last data block and the wait (a display redrawing a long table on a slow
// terminal). The verdict must still be taken, never left to time out.
#include <chrono>
#include <thread>

#include "e2e_fixture.h"
#include "engine/download_manager.h"
#include "engine/position_task.h"

namespace zel::test::e2e {
namespace {

// Holds the engine up when it announces the wait for the router's verdict, long
// enough for the verdict to arrive first.
class CSlowWaitDisplay : public CRecordingDisplay {
 public:
  void ShowStatus(int position, int module, const std::string& text, std::uint32_t colour) override {
    CRecordingDisplay::ShowStatus(position, module, text, colour);
    if (text == "Waiting for the upgrade of the router module") {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
};

using RouterResultRace = E2eTest;

TEST_F(RouterResultRace, VerdictArrivingBeforeTheWaitIsTaken) {
  CSlowWaitDisplay display;
  CDownloadManager::Instance().m_pDisplay = &display;
  LoadRouterPackage();
  StartSim({"--flash-ms", "0"});
  DiscoverOnGateway();

  EXPECT_EQ(RunPosition(0), RESULT_SUCCESS);
  CDownloadManager::Instance().m_pDisplay = &m_display;
  StopSim();

  ExpectRouterImagesReceived(Terminal(0), RouterPackage());
  EXPECT_EQ(display.Percents(0, MODULE_ROUTER).back(), 100);
}

}  // namespace
}  // namespace zel::test::e2e
