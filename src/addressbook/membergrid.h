#pragma once
// The address book window's contact grid: its rows drawn from the session's view, the delegate
// that draws the marks and link pictures, and the view that follows links and walks cells on Enter.

#include "addressbook/addresssession.h"
#include "app/uiutils.h"

#include <QAbstractTableModel>
#include <QPixmap>
#include <QPointer>
#include <QTableView>

#include <functional>
#include <vector>

namespace hv::addressbook {

// Drags of contacts from the grid carry their id in this format.
inline const QString ContactMime = QStringLiteral("application/x-hostvigil-contact");

// A route link is offered for a placed contact other than the owner's record.
bool HasRoute(const TPersonRec &person);

class TMemberModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    TMemberModel(TAddressSession &session, QObject *parent);

    // Rows for the view (at least MinimumRows), every mark off.
    void reset();
    void appendRow();
    void rowChanged(int row);
    void allChanged();

    bool marked(int row) const;
    void setMarked(int row, bool on);
    void setAllMarked(bool on);
    QList<int> markedRows() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;

signals:
    void cellEdited(int row, int column, const QString &text);

private:
    TAddressSession &S;
    int FRows;
    std::vector<bool> FMarks;
    QPixmap FLink;
    QPixmap FRoute;
};

// Marks in column 0, link pictures in columns 12 and 13, and a handle on the open cell editor so
// that commands can commit it first.
class TMemberDelegate final : public TMarkDelegate {
    Q_OBJECT
public:
    using TMarkDelegate::TMarkDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

    // Writes the open editor's text to the model and closes it.
    void commitOpenEditor();
    bool editing() const { return FEditor != nullptr; }

private:
    mutable QPointer<QWidget> FEditor;
};

// The grid: Enter moves one column to the right, also when it ends a cell's edit; presses on link
// cells follow the link instead of selecting the cell.
class TMemberGrid final : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
    std::function<bool(const QModelIndex &)> linkClick;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void moveRight();
};

} // namespace hv::addressbook
