/*
 * Starts the tool. It takes the single-instance lock, checks the socket layer, keeps the screen
 * saver off and picks the front end from the software-type resource. It then runs that window
 * modally until it closes. Each start-up failure shows a message and returns 1; a second copy only
 * asks the first copy to restore its window and returns 0.
 */
#include "app/zel_download_app.h"

#include <QApplication>

#include "app/app_resources.h"
#include "app/engine_bridge.h"
#include "app/message_sink.h"
#include "app/multi_download_window.h"
#include "app/one_click_window.h"
#include "app/power_inhibit.h"
#include "app/single_instance.h"
#include "platform/paths.h"
#include "platform/socket.h"

namespace zel {

int CZelDownloadApp::Run(IEngineBridge* engine) {
  CSingleInstance instance(QString::fromStdString(RuntimeDirectory()), QString::fromLatin1(INSTANCE_NAME));
  switch (instance.Acquire()) {
    case CSingleInstance::Result::Failed:
      ShowZelMessage(nullptr, SystemErrorText(instance.Error()));
      return 1;
    case CSingleInstance::Result::AnotherRuns:
      // The first copy restores its window when it is minimised; nothing else changes.
      instance.AskFirstToRestore();
      return 0;
    case CSingleInstance::Result::Acquired:
      break;
  }

  if (const int error = CheckSocketLayer(); error != 0) {
    ShowZelMessage(nullptr, SystemErrorText(error));
    return 1;
  }

  CScreenSaverInhibitor screenSaver;
  screenSaver.Inhibit(QStringLiteral("ZEL"), QStringLiteral("Firmware upgrade tool is open"));

  std::uint32_t softwareType = 0;
  if (!ReadResourceWord(RES_SOFTWARE_TYPE, softwareType)) {
    ShowZelMessage(nullptr, QStringLiteral("Shit! Can't read IDR_SOFTWARE_TYPE"));
    return 1;
  }

  // Without an injected engine, the real one is created and owned here; the window is reset before
  // the engine goes out of scope.
  std::unique_ptr<IEngineBridge> ownEngine;
  if (engine == nullptr) {
    ownEngine = MakeEngineBridge();
    engine = ownEngine.get();
  }
  std::unique_ptr<CZelDownloadDlg> window;
  if (softwareType != 0) {
    window = std::make_unique<COneClickDlg>(*engine);
  } else {
    window = std::make_unique<CMultiDldDlg>(*engine);
  }
  // A request that arrives after the window has been reset finds it null and does nothing.
  instance.Listen([&window] {
    if (window) window->RestoreFromSecondCopy();
  });
  // If Initialise returns false, the window is destroyed without being shown and the exit status
  // is still 0.
  if (window->Initialise()) window->exec();
  window.reset();
  screenSaver.Release();
  return 0;
}

}  // namespace zel
