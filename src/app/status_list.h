#pragma once
// The report list of the upgrade windows: one row per module or position, each
// row drawn in its own text colour (kept in the row), column widths that never
// cut a text.
#include <QColor>
#include <QTreeWidget>
#include <cstdint>
#include <vector>

#include "engine/display.h"

namespace zel {

// The colour of a status as the engine reports it (black, blue, red).
QColor DisplayColour(Colour colour);

struct ColumnSpec {
  int captionId;  // string-table identifier of the caption
  int minChars;   // the column is never narrower than this many digits plus two
};

class CStatusList : public QTreeWidget {
  Q_OBJECT
 public:
  explicit CStatusList(QWidget* parent = nullptr);

  // Columns in order: the last left-aligned, the others centred.
  void SetColumns(const std::vector<ColumnSpec>& columns);

  int RowCount() const { return topLevelItemCount(); }
  // Inserts an empty row at `row` (appends when beyond the end).
  void InsertRow(int row);
  void DeleteAllRows();
  // Out-of-range rows or columns are ignored: reports for rows this window does
  // not show change nothing.
  void SetCellText(int row, int column, const QString& text);
  QString CellText(int row, int column) const;
  void SetRowColour(int row, const QColor& colour);
  // The row's colour; invalid for a row that does not exist.
  QColor RowColour(int row) const;

  // Each column: the widest of its contents, its caption and its minimum.
  void LayoutColumns();
  // Widens a column so that `text` fits; never narrows it.
  void WidenColumnToText(int column, const QString& text);
  int MinimumColumnWidth(int column) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int TextWidth(const QString& text) const;
  void FillLastColumn();

  std::vector<ColumnSpec> m_Columns;
  int m_nLastNatural = 0;  // the last column's own width, before it fills the list
};

}  // namespace zel
