#pragma once
// What the compose window's small pick windows share: a borderless modal window whose grid is
// picked from by a double click (leaving the chosen text for the caller), and the grid set-up of
// the compose window's list grids.

#include "app/frame.h"

#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>

class QKeyEvent;
class QLineEdit;
class QListWidget;
class QTableWidget;

namespace hv::messaging {

// Titles and widths (an empty title for the mark column), one title row of titleHeight pixels,
// data rows of rowHeight, no row numbers.
void SetupListGrid(QTableWidget *grid, const QStringList &titles, const QList<int> &widths, int titleHeight,
                   int rowHeight);

// The rows a delete acts on: the marked rows holding an item (rows 1..count), or else the current
// row, which is marked. Empty when there is none.
QList<int> RowsToDelete(QTableWidget *grid, int count);

// A search edit with a list of hits below it (history search, name suggestions).
class TSearchList {
public:
    enum Key { Down, Enter, Ignored, Text };
    // What a key released in the edit asks for; Down already moved into a shown list.
    static Key KeyUp(int key, QListWidget *list);
    // Shows the list above the edit when it has items, hides it otherwise.
    static void Place(QListWidget *list, QLineEdit *edit, int width);
    // Enter (choose, hide) and Esc (hide) pressed in the list; true when the key was used.
    static bool ListKey(QListWidget *list, const QKeyEvent *event, const std::function<void()> &choose);
};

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
