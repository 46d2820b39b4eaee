// zel-oneclick and zel-multidownload: one source, the front end chosen by the
// software-type resource compiled into each program.
#include <QApplication>

#include "app/zel_download_app.h"
#include "platform/resource_limits.h"

int main(int argc, char** argv) {
  // A full station holds several descriptors per position at once.
  zel::RaiseOpenFileLimit();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ZEL"));
  QApplication::setOrganizationName(QStringLiteral("Quelix"));
  return zel::CZelDownloadApp::Run();
}
