#pragma once
// COneClickDlg: one terminal on the bench. "&Check" finds the packages and the
// terminal and compares versions; "&Upgrade" runs that terminal. One row per
// module: row 0 router module, row 1 wireless module.
#include <array>
#include <string>

#include "app/upgrade_window.h"

namespace zel {

class COneClickDlg : public CZelDownloadDlg {
  Q_OBJECT
 public:
  // Columns of the list.
  enum Column { COL_TYPE = 0, COL_CURRENT = 1, COL_UPGRADE = 2, COL_PERCENT = 3, COL_STATUS = 4 };

  explicit COneClickDlg(IEngineBridge& engine, QWidget* parent = nullptr);
  ~COneClickDlg() override;

  bool Initialise() override;
  // Where a check without compiled-in packages looks for ".bin" files.
  void SetPackageDirectory(const std::string& directory) { m_strPackageDirectory = directory; }
  bool HasEmbeddedPackages() const { return m_bEmbedded; }

  // IDisplay: the row is the module; reports for the terminal as a whole go to
  // the status line under the list.
  void ShowStatus(int position, Module module, const std::string& text, Colour colour) override;
  void ShowPercent(int position, Module module, int percent) override;
  void ShowPercentText(int position, Module module, const std::string& text) override;
  void ShowMobileSn(int position, const std::string& text) override;

 protected:
  void OnFirstButtonAction() override;
  bool ConfirmClose() override;
  QString ManualAnchor() const override { return QStringLiteral("one-click"); }

 private:
  struct Row {
    std::string currentVersion;
    bool matches = true;
    std::string typeName;
  };

  void FinishCheck(const CheckOutcome& outcome, bool allowRead);

  bool m_bEmbedded = false;
  std::array<Row, 2> m_Rows;
  std::string m_strPackageDirectory;
};

}  // namespace zel
