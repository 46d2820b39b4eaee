// zel-oneclick and zel-multidownload: one source, the front end chosen by the
// software-type resource compiled into each program.
#include <QApplication>

#include "app/zel_download_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ZEL"));
  QApplication::setOrganizationName(QStringLiteral("Quelix"));
  return zel::CZelDownloadApp::Run();
}
