#pragma once
// The status display contract between the upgrade engine and whatever shows it
// (a window, the command line). Calls arrive on the position threads.
#include <cstdint>
#include <string>

namespace zel {

// Module index of a report.
enum : int { MODULE_ROUTER = 0, MODULE_WIRELESS = 1, MODULE_TERMINAL = 2 };

// Text colours as 0x00BBGGRR values.
inline constexpr std::uint32_t COLOUR_RUNNING = 0x000000;  // black
inline constexpr std::uint32_t COLOUR_SUCCESS = 0xFF0000;  // blue
inline constexpr std::uint32_t COLOUR_FAILURE = 0x0000FF;  // red

class IDisplay {
 public:
  virtual void ShowStatus(int position, int module, const std::string& text, std::uint32_t colour) = 0;
  virtual void ShowPercent(int position, int module, int percent) = 0;
  virtual void ShowPercentText(int position, int module, const std::string& text) = 0;
  virtual void ShowMobileSn(int position, const std::string& text) = 0;
  virtual ~IDisplay() = default;
};

}  // namespace zel
