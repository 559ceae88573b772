#pragma once
// The address book window's group tree: takes contacts dragged from the grid onto group nodes,
// and Delete deletes groups.

#include <QTreeWidget>

namespace hv::addressbook {

class TGroupTree final : public QTreeWidget {
    Q_OBJECT
public:
    // Drops are taken from source (the contact grid) only.
    TGroupTree(QWidget *source, QWidget *parent);

    bool editing() const { return state() == EditingState; }

signals:
    void groupDropped(QTreeWidgetItem *item);
    void deletePressed();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool acceptable(QDropEvent *event) const;

    QWidget *FSource;
};

} // namespace hv::addressbook
