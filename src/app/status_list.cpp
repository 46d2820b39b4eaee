/*
 * Turns a QTreeWidget into a flat, read-only status report. SetColumns takes the captions from the
 * string table. InsertRow adds rows with the last column left-aligned and the others centred. Text
 * and colour are set by row and column, and a missing row is ignored. LayoutColumns sizes every
 * column, and WidenColumnToText only ever grows one. FillLastColumn stretches the last column to
 * the viewport, but never below its natural width kept in m_nLastNatural.
 */
#include "app/status_list.h"

#include <QHeaderView>
#include <algorithm>

#include "text/string_table.h"

namespace zel {
namespace {

// Room for the cell's padding around the text.
constexpr int kCellPadding = 16;
// The row colour is stored under this role on column 0, so RowColour can tell a colour that was
// set from one that was not.
constexpr int kColourRole = Qt::UserRole + 1;

}  // namespace

QColor DisplayColour(Colour colour) {
  switch (colour) {
    case Colour::kSuccess: return QColor(0, 0, 255);
    case Colour::kFailure: return QColor(255, 0, 0);
    case Colour::kRunning: break;
  }
  // kRunning, and any value not listed, is shown in black.
  return QColor(0, 0, 0);
}

CStatusList::CStatusList(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setSortingEnabled(false);
  setUniformRowHeights(true);
  setAlternatingRowColors(true);
  // A report, not a choice: no selection and no focus frame on a row.
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  header()->setSectionsClickable(false);
  header()->setSectionsMovable(false);
  // The last column fills the free width but may grow past it (then the list
  // scrolls): a stretched section would cut long status texts instead.
  header()->setStretchLastSection(false);
  QFont listFont = font();
  listFont.setPointSizeF(listFont.pointSizeF() + 1);
  setFont(listFont);
}

void CStatusList::SetColumns(const std::vector<ColumnSpec>& columns) {
  m_Columns = columns;
  setColumnCount(static_cast<int>(columns.size()));
  QStringList captions;
  for (const ColumnSpec& column : columns) captions << QString::fromStdString(LoadText(column.captionId));
  setHeaderLabels(captions);
  for (int c = 0; c < columnCount(); ++c) {
    const Qt::Alignment align = (c + 1 == columnCount() ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter;
    headerItem()->setTextAlignment(c, align);
  }
}

void CStatusList::InsertRow(int row) {
  auto* item = new QTreeWidgetItem();
  for (int c = 0; c < columnCount(); ++c) {
    item->setTextAlignment(c, (c + 1 == columnCount() ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
  }
  // The clamp makes a row of -1 insert first and a row past the end append.
  insertTopLevelItem(std::clamp(row, 0, RowCount()), item);
}

void CStatusList::DeleteAllRows() { clear(); }

void CStatusList::SetCellText(int row, int column, const QString& text) {
  QTreeWidgetItem* item = topLevelItem(row);
  if (item == nullptr || column < 0 || column >= columnCount()) return;
  item->setText(column, text);
}

QString CStatusList::CellText(int row, int column) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item != nullptr ? item->text(column) : QString();
}

void CStatusList::SetRowColour(int row, const QColor& colour) {
  QTreeWidgetItem* item = topLevelItem(row);
  if (item == nullptr) return;
  item->setData(0, kColourRole, colour);
  for (int c = 0; c < columnCount(); ++c) item->setForeground(c, colour);
}

QColor CStatusList::RowColour(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  if (item == nullptr) return {};
  const QVariant value = item->data(0, kColourRole);
  // A row never coloured reports the palette's text colour.
  return value.isValid() ? value.value<QColor>() : palette().color(QPalette::Text);
}

int CStatusList::TextWidth(const QString& text) const {
  return fontMetrics().horizontalAdvance(text) + kCellPadding;
}

int CStatusList::MinimumColumnWidth(int column) const {
  if (column < 0 || column >= static_cast<int>(m_Columns.size())) return 0;
  // Measures minChars + 2 digit ones: minChars 4 gives the width of "111111" plus 16.
  return TextWidth(QString(m_Columns[static_cast<std::size_t>(column)].minChars + 2, QLatin1Char('1')));
}

void CStatusList::LayoutColumns() {
  for (int c = 0; c < columnCount(); ++c) {
    const int contents = sizeHintForColumn(c);
    const int caption = header()->sectionSizeHint(c);
    setColumnWidth(c, std::max({contents, caption, MinimumColumnWidth(c)}));
  }
  // The last column's natural width is saved before FillLastColumn widens it, so a narrower window
  // can shrink it back.
  m_nLastNatural = columnCount() > 0 ? columnWidth(columnCount() - 1) : 0;
  FillLastColumn();
}

void CStatusList::WidenColumnToText(int column, const QString& text) {
  if (column < 0 || column >= columnCount()) return;
  const int needed = TextWidth(text);
  // Text in the last column raises its natural width, so later fills never cut that text.
  if (column + 1 == columnCount()) m_nLastNatural = std::max(m_nLastNatural, needed);
  if (needed > columnWidth(column)) setColumnWidth(column, needed);
}

void CStatusList::FillLastColumn() {
  const int last = columnCount() - 1;
  if (last < 0) return;
  int others = 0;
  for (int c = 0; c < last; ++c) others += columnWidth(c);
  // Example: viewport 600 and other columns 400 give max(150, 200) = 200 for a natural width of
  // 150; at viewport 500 it stays 150 and the list scrolls.
  setColumnWidth(last, std::max(m_nLastNatural, viewport()->width() - others));
}

void CStatusList::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  // The base class resizes the viewport first, so the fill uses the new width.
  FillLastColumn();
}

}  // namespace zel
