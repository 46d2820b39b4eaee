/*
 * Builds the path field with its browse button and runs the browse step. The chosen file comes
 * from the message sink's file chooser and passes the optional validator with the stored index.
 * Only then does it replace the text and tooltip.
 */
#include "app/browse_edit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "app/message_sink.h"

namespace zel {

CBrowseEdit::CBrowseEdit(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  m_pEdit = new QLineEdit(this);
  m_pEdit->setClearButtonEnabled(false);
  m_pButton = new QToolButton(this);
  m_pButton->setText(QStringLiteral("..."));
  m_pButton->setToolTip(tr("Browse"));
  layout->addWidget(m_pEdit, 1);
  layout->addWidget(m_pButton);
  setFocusProxy(m_pEdit);
  // The clicked signal discards Browse's result; code that needs to know whether a path was taken
  // calls Browse directly.
  connect(m_pButton, &QToolButton::clicked, this, [this] { Browse(); });
}

void CBrowseEdit::SetFileMode(const QString& dialogTitle, const QString& filter) {
  m_strTitle = dialogTitle;
  m_strFilter = filter;
}

void CBrowseEdit::SetValidator(Validator validator, int index) {
  m_Validator = std::move(validator);
  m_nIndex = index;
}

QString CBrowseEdit::Path() const { return m_pEdit->text(); }

void CBrowseEdit::SetPath(const QString& path) {
  m_pEdit->setText(path);
  m_pEdit->setToolTip(path);
  m_pEdit->setCursorPosition(static_cast<int>(path.size()));  // the file name is the telling part
}

bool CBrowseEdit::Browse() {
  const QString chosen = MessageSink().ChooseOpenFile(window(), m_strTitle, Path(), m_strFilter);
  if (chosen.isEmpty()) return false;
  // With no validator set, every chosen path is taken; a refusal returns before SetPath, so the
  // field keeps its old text.
  if (m_Validator && !m_Validator(chosen, m_nIndex)) return false;
  SetPath(chosen);
  return true;
}

}  // namespace zel
