#pragma once
// A field for a dotted-quad IPv4 address: typing accepts only digits and dots
// that can still become an address (four parts of 0..255), so a finished text is
// always a valid address or empty.
#include <QLineEdit>
#include <QValidator>

namespace zel {

class CIpAddressValidator : public QValidator {
  Q_OBJECT
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

class CIpAddressEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit CIpAddressEdit(QWidget* parent = nullptr);
  // Empty, or four dot-separated parts of 0..255.
  bool IsComplete() const;
  bool IsEmpty() const { return text().trimmed().isEmpty(); }
};

// The same rule for a text from anywhere (the settings file).
bool IsDottedQuad(const QString& text);

}  // namespace zel
