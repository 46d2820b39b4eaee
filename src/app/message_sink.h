#pragma once
// Everything in the windows that waits on the operator or hands something to the
// desktop goes through one sink: message boxes (caption "ZEL"), file choosers and
// opening a document. Tests install a recording sink and script the answers.
#include <QString>

class QWidget;

namespace zel {

enum class MessageIcon { Information, Exclamation, Stop, Question };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

class IMessageSink {
 public:
  virtual ~IMessageSink() = default;
  // A message box with the caption "ZEL". With YesNo, No is the default button.
  virtual MessageAnswer ShowMessage(QWidget* parent, const QString& text, MessageIcon icon,
                                    MessageButtons buttons) = 0;
  // A file-open dialog; the full path of the chosen file, empty on cancel.
  // `filter` uses Qt's form: "BIN File (*.bin);;All File (*)".
  virtual QString ChooseOpenFile(QWidget* parent, const QString& title, const QString& startPath,
                                 const QString& filter) = 0;
  // Opens a local document (the manual) at an anchor with the desktop's viewer.
  virtual bool OpenDocument(const QString& path, const QString& anchor) = 0;
};

// The sink in force: the dialog sink unless one was installed. Not owned.
IMessageSink& MessageSink();
// Installs `sink` (nullptr goes back to the dialogs); returns the previous one.
IMessageSink* SetMessageSink(IMessageSink* sink);

// The caption of the tool's own message boxes.
inline constexpr const char* MESSAGE_CAPTION = "ZEL";

// Shortcuts: a message with OK.
void ShowZelMessage(QWidget* parent, const QString& text, MessageIcon icon = MessageIcon::Exclamation);
// The text of a string-table identifier; shows nothing when the table lacks it.
void ShowZelMessageId(QWidget* parent, int id, MessageIcon icon = MessageIcon::Exclamation);

// The system's description of an error number, or "Unknow Error Code: %d\n".
QString SystemErrorText(int error);

}  // namespace zel
