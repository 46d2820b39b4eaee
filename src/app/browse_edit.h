#pragma once
// An edit showing a file path with a browse button beside it. Browsing opens a
// file-open dialog with the edit's filter; a chosen path is offered to the
// validation function first, and a refused path leaves the field as it was.
#include <QWidget>
#include <functional>

class QLineEdit;
class QToolButton;

namespace zel {

class CBrowseEdit : public QWidget {
  Q_OBJECT
 public:
  // (path, index) -> accept the path.
  using Validator = std::function<bool(const QString& path, int index)>;

  explicit CBrowseEdit(QWidget* parent = nullptr);

  void SetFileMode(const QString& dialogTitle, const QString& filter);
  void SetValidator(Validator validator, int index);

  QString Path() const;
  void SetPath(const QString& path);
  void Clear() { SetPath(QString()); }

  // Opens the file dialog; true when a path was chosen and accepted.
  bool Browse();

  QLineEdit* LineEdit() const { return m_pEdit; }
  QToolButton* BrowseButton() const { return m_pButton; }

 private:
  QLineEdit* m_pEdit = nullptr;
  QToolButton* m_pButton = nullptr;
  QString m_strTitle;
  QString m_strFilter;
  Validator m_Validator;
  int m_nIndex = 0;
};

}  // namespace zel
