/*
 * Provides the dialog-backed sink and a process-wide switch that lets another sink replace it.
 * MessageSink reads an atomic pointer and falls back to the static dialog sink, so installing or
 * removing a sink from any thread takes effect at the next call. The helpers for string-table
 * messages go through whichever sink is in force.
 */
#include "app/message_sink.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>
#include <atomic>
#include <cstring>

#include "text/string_table.h"

namespace zel {
namespace {

class CDialogMessageSink final : public IMessageSink {
 public:
  MessageAnswer ShowMessage(QWidget* parent, const QString& text, MessageIcon icon,
                            MessageButtons buttons) override {
    QMessageBox box(parent);
    box.setWindowTitle(QString::fromLatin1(MESSAGE_CAPTION));
    box.setText(text);
    // Application-modal, so the operator must answer before any other window takes input.
    box.setWindowModality(Qt::ApplicationModal);
    switch (icon) {
      case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
      case MessageIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
      case MessageIcon::Stop: box.setIcon(QMessageBox::Critical); break;
      case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    if (buttons == MessageButtons::YesNo) {
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      // No as both default and escape button means Enter or Esc answers No.
      box.setDefaultButton(QMessageBox::No);
      box.setEscapeButton(QMessageBox::No);
      return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MessageAnswer::Ok;
  }

  QString ChooseOpenFile(QWidget* parent, const QString& title, const QString& startPath,
                         const QString& filter) override {
    // ReadOnly keeps the dialog from creating, renaming or deleting files.
    return QFileDialog::getOpenFileName(parent, title, startPath, filter, nullptr,
                                        QFileDialog::ReadOnly);
  }

  bool OpenDocument(const QString& path, const QString& anchor) override {
    QUrl url = QUrl::fromLocalFile(path);
    // An empty anchor leaves the URL without a fragment, so the viewer gets the plain file URL.
    if (!anchor.isEmpty()) url.setFragment(anchor);
    return QDesktopServices::openUrl(url);
  }
};

CDialogMessageSink g_dialogSink;
std::atomic<IMessageSink*> g_sink{nullptr};

}  // namespace

IMessageSink& MessageSink() {
  IMessageSink* sink = g_sink.load();
  return sink != nullptr ? *sink : g_dialogSink;
}

IMessageSink* SetMessageSink(IMessageSink* sink) { return g_sink.exchange(sink); }

void ShowZelMessage(QWidget* parent, const QString& text, MessageIcon icon) {
  MessageSink().ShowMessage(parent, text, icon, MessageButtons::Ok);
}

void ShowZelMessageId(QWidget* parent, int id, MessageIcon icon) {
  const std::string& text = LoadText(id);
  // A missing string-table entry shows nothing rather than an empty box.
  if (text.empty()) return;
  ShowZelMessage(parent, QString::fromStdString(text), icon);
}

QString SystemErrorText(int error) {
  char buffer[256] = {};
  // The GNU strerror_r returns the text, which may not be in `buffer`.
  const char* text = strerror_r(error, buffer, sizeof(buffer));
  // A null or empty text, or one starting with "Unknown error", falls back to the numbered form;
  // for example, error 9999 gives "Unknow Error Code: 9999" followed by a newline.
  if (text == nullptr || *text == '\0' || std::strncmp(text, "Unknown error", 13) == 0)
    return QStringLiteral("Unknow Error Code: %1\n").arg(error);
  return QString::fromLocal8Bit(text);
}

}  // namespace zel
