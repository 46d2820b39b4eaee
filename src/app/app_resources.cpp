/*
 * Serves the application's embedded resources: a 32-bit word and a title string. It also gives the
 * build's version strings and compile date. Icons are drawn at run time with QPainter on a
 * transparent 64x64 pixmap, one drawing per AppIcon value.
 */
#include "app/app_resources.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/resources.h"

#ifndef ZEL_VERSION
// These defaults apply only when the build does not define the macros, and the special build
// string falls back to the version.
#define ZEL_VERSION "0.0.0"
#endif
#ifndef ZEL_SPECIAL_BUILD
#define ZEL_SPECIAL_BUILD ZEL_VERSION
#endif

namespace zel {

bool ReadResourceWord(int id, std::uint32_t& value) {
  const auto bytes = FindResource("BINARY", id);
  // Resources shorter than four bytes leave value untouched. The first four bytes are read as
  // little-endian whatever the host's byte order.
  if (bytes.size() < 4) return false;
  value = LoadLe32(bytes.data());
  return true;
}

std::string ReadTitleResource() {
  const auto bytes = FindResource("STRING", RES_TITLE);
  // The text runs up to the first NUL, or over the whole resource when it has none, so no
  // terminator is needed.
  if (bytes.size() < 2) return {};
  const char* text = reinterpret_cast<const char*>(bytes.data());
  const void* nul = std::memchr(text, '\0', bytes.size());
  const std::size_t length = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text)
                                            : bytes.size();
  return std::string(text, length);
}

std::string ModuleVersionValue(const std::string& name) {
  // Other names give an empty string.
  if (name == "ProductVersion" || name == "FileVersion") return ZEL_VERSION;
  if (name == "SpecialBuild") return ZEL_SPECIAL_BUILD;
  return {};
}

std::string BuildDateText() {
  // __DATE__ pads a one-digit day with a blank ("Jun  9 2013").
  std::string date = __DATE__;
  // Only the first blank of the pair is removed. A two-digit day such as "Jun 19 2013" has no
  // double blank and is returned unchanged.
  const auto pos = date.find("  ");
  if (pos != std::string::npos) date.erase(pos, 1);
  return date;
}

namespace {

// The Draw helpers all use coordinates in the 64x64 pixmap.
void DrawMagnifier(QPainter& p, const QColor& colour) {
  p.setPen(QPen(colour, 7, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(26, 26), 15, 15);
  p.drawLine(QPointF(37, 37), QPointF(54, 54));
}

void DrawDownArrow(QPainter& p, const QColor& colour) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  QPainterPath arrow;
  arrow.moveTo(24, 6);
  arrow.lineTo(40, 6);
  arrow.lineTo(40, 28);
  arrow.lineTo(52, 28);
  arrow.lineTo(32, 48);
  arrow.lineTo(12, 28);
  arrow.lineTo(24, 28);
  arrow.closeSubpath();
  p.drawPath(arrow);
  p.drawRoundedRect(QRectF(8, 52, 48, 7), 3, 3);
}

void DrawTerminal(QPainter& p, const QColor& body, const QColor& light) {
  p.setPen(Qt::NoPen);
  p.setBrush(body);
  p.drawRoundedRect(QRectF(4, 24, 56, 28), 6, 6);
  p.setBrush(light);
  for (int i = 0; i < 4; ++i) p.drawEllipse(QPointF(14 + i * 10, 38), 3, 3);
  p.setPen(QPen(body, 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(46, 24), QPointF(54, 6));
}

void DrawNetwork(QPainter& p, const QColor& colour) {
  p.setPen(QPen(colour, 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(32, 18), QPointF(32, 34));
  p.drawLine(QPointF(12, 34), QPointF(52, 34));
  p.drawLine(QPointF(12, 34), QPointF(12, 44));
  p.drawLine(QPointF(52, 34), QPointF(52, 44));
  p.drawLine(QPointF(32, 34), QPointF(32, 44));
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(22, 4, 20, 14), 3, 3);
  for (int x : {4, 24, 44}) p.drawRoundedRect(QRectF(x, 44, 16, 14), 3, 3);
}

}  // namespace

QIcon MakeAppIcon(AppIcon which) {
  const QColor blue(0x1f, 0x5f, 0xbf);
  const QColor green(0x1e, 0x8c, 0x3a);
  QPixmap pixmap(64, 64);
  // A new QPixmap's contents are undefined, so it is cleared to transparent before drawing.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (which) {
    case AppIcon::Window:
      DrawTerminal(p, blue, QColor(0x7f, 0xff, 0x9f));
      break;
    case AppIcon::Check:
      DrawMagnifier(p, blue);
      break;
    case AppIcon::Upgrade:
    // Upgrade and Start share the green down arrow.
    case AppIcon::Start:
      DrawDownArrow(p, green);
      break;
    case AppIcon::Discover:
      DrawNetwork(p, blue);
      break;
  }
  // Painting is ended before the icon is built from the pixmap.
  p.end();
  return QIcon(pixmap);
}

}  // namespace zel
