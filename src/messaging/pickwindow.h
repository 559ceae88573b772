#pragma once
// What the compose window's small pick windows share: a borderless modal window whose grid is
// picked from by a double click (leaving the chosen text for the caller), and the grid set-up of
// the compose window's list grids.

#include "app/frame.h"

#include <QStringList>
#include <QStyledItemDelegate>

class QTableWidget;

namespace hv::messaging {

// Titles and widths (an empty title for the mark column), one title row of titleHeight pixels,
// data rows of rowHeight, no row numbers.
void SetupListGrid(QTableWidget *grid, const QStringList &titles, const QList<int> &widths, int titleHeight,
                   int rowHeight);

// Draws the selected cell in bold as well as in the highlight colours.
class TBoldSelectionDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

class TPickWindow : public TFrameWindow {
    Q_OBJECT
public:
    explicit TPickWindow(QWidget *parent = nullptr);
    // The text picked by the double click that closed the window with OK.
    QString ChosenText() const { return FChosen; }

protected:
    // Picks `text` and closes with OK; an empty pick (nothing to choose) does nothing.
    void Pick(const QString &text);

private:
    QString FChosen;
};

} // namespace hv::messaging
