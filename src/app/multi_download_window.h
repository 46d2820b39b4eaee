#pragma once
// CMultiDldDlg: many terminals on one switch. The settings window comes first;
// "Get MAC && IP" finds every terminal on the gateway's subnet and lists one row
// per position; "Start Download" runs them all in parallel.
#include <functional>

#include "app/upgrade_window.h"

namespace zel {

class CMultiDldDlg : public CZelDownloadDlg {
  Q_OBJECT
 public:
  enum Column { COL_NUM = 0, COL_MAC = 1, COL_IP = 2, COL_MOBILE_SN = 3, COL_PERCENT = 4, COL_STATUS = 5 };

  explicit CMultiDldDlg(IEngineBridge& engine, QWidget* parent = nullptr);
  ~CMultiDldDlg() override;

  // Shows the settings window first; false (the program ends) when the operator cancels it.
  bool Initialise() override;
  // Replaces the settings step (tests); it returns whether the operator confirmed.
  void SetSettingsStep(std::function<bool()> step) { m_SettingsStep = std::move(step); }

  // IDisplay: the row is the position; the module is not shown.
  void ShowStatus(int position, Module module, const std::string& text, Colour colour) override;
  void ShowPercent(int position, Module module, int percent) override;
  void ShowPercentText(int position, Module module, const std::string& text) override;
  void ShowMobileSn(int position, const std::string& text) override;

 protected:
  void OnFirstButtonAction() override;
  QString ManualAnchor() const override { return QStringLiteral("multi-position"); }

 private:
  void FinishDiscovery(bool found, const std::vector<std::string>& notes, const std::vector<PositionText>& positions);

  std::function<bool()> m_SettingsStep;
};

}  // namespace zel
