#pragma once
// CZelDownloadApp: start-up of the operator's tool. One running copy per user,
// a working socket layer, the screen saver kept off while the tool is open, and
// the front end chosen by the compiled-in software-type resource (non-zero:
// one-click window, 0: multi-position window). The window runs until it is
// closed; then the program ends.
#include <memory>

namespace zel {

class IEngineBridge;

class CZelDownloadApp {
 public:
  // Runs the tool inside an existing QApplication; returns the exit status.
  // `engine` null: the real engine.
  static int Run(IEngineBridge* engine = nullptr);

  // The name of the single-instance lock and socket in the runtime directory.
  static constexpr const char* INSTANCE_NAME = "zel-upgrade";
};

}  // namespace zel
