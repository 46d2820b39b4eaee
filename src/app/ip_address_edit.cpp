/*
 * Checks IPv4 text at two strengths. While typing, the validator refuses only text that no
 * continuation could make an address. A finished address must pass ParseIpv4.
 */
#include "app/ip_address_edit.h"

#include <QStringList>

#include "platform/ipv4.h"

namespace zel {
namespace {

// Each part: empty (still being typed), or 1..3 digits worth at most 255.
bool PartPossible(const QString& part) {
  if (part.size() > 3) return false;
  for (QChar c : part) {
    // isDigit also matches digits of other scripts; the code-point test keeps only ASCII 0 to 9.
    if (!c.isDigit() || c.unicode() > 127) return false;
  }
  return part.isEmpty() || part.toInt() <= 255;
}

}  // namespace

QValidator::State CIpAddressValidator::validate(QString& input, int&) const {
  if (input.isEmpty()) return Intermediate;
  const QStringList parts = input.split(QLatin1Char('.'));
  if (parts.size() > 4) return Invalid;
  for (const QString& part : parts) {
    if (!PartPossible(part)) return Invalid;
  }
  // Example: "192.168.1." splits into four parts with an empty last one, each possible but not yet
  // an address, so Intermediate; "192.256" fails PartPossible and is Invalid.
  return IsDottedQuad(input) ? Acceptable : Intermediate;
}

bool IsDottedQuad(const QString& text) {
  Ipv4Address octets{};
  return ParseIpv4(text.toStdString(), octets);
}

CIpAddressEdit::CIpAddressEdit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new CIpAddressValidator(this));
  setPlaceholderText(QStringLiteral("0.0.0.0"));
  setMaxLength(15);
}

bool CIpAddressEdit::IsComplete() const { return IsEmpty() || IsDottedQuad(text().trimmed()); }

}  // namespace zel
