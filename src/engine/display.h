#pragma once
// The status display contract between the upgrade engine and whatever shows it
// (a window, the command line). Calls arrive on the position threads.
#include <string>

namespace zel {

// What a report is about. The numbers show in zelctl's JSON ("module": 0, 1, 2).
enum class Module : int {
  kRouter = 0,    // the router module's step
  kWireless = 1,  // the wireless module's step
  kNone = 2,      // no module step: the terminal as a whole (connection, verdict, address)
};

// How a status text is shown.
enum class Colour {
  kRunning,  // black: a step in progress
  kSuccess,  // blue
  kFailure,  // red
};

class IDisplay {
 public:
  virtual void ShowStatus(int position, Module module, const std::string& text, Colour colour) = 0;
  virtual void ShowPercent(int position, Module module, int percent) = 0;
  virtual void ShowPercentText(int position, Module module, const std::string& text) = 0;
  virtual void ShowMobileSn(int position, const std::string& text) = 0;
  virtual ~IDisplay() = default;
};

}  // namespace zel
