/*
 * Tree widget that takes contact drags onto its child items and reports drops and the Delete key
 * by signal, leaving the change itself to the receiver. Enter, move and drop share the
 * acceptable() test; move and drop also need an item with a parent under the pointer, so the
 * feedback during the drag and the drop itself agree.
 */
#include "addressbook/grouptree.h"

#include "addressbook/membergrid.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>

namespace hv::addressbook {

TGroupTree::TGroupTree(QWidget *source, QWidget *parent) : QTreeWidget(parent), FSource(source)
{
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

bool TGroupTree::acceptable(QDropEvent *event) const
{
    // Our own rows only; a drag that the platform does not attribute carries our format too.
    return event->mimeData()->hasFormat(ContactMime) && (event->source() == FSource || !event->source());
}

void TGroupTree::dragEnterEvent(QDragEnterEvent *event)
{
    // The position is not judged yet: Qt sends move events only after an accepted enter, so
    // refusing here over blank space would shut the drag out.
    if (acceptable(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TGroupTree::dragMoveEvent(QDragMoveEvent *event)
{
    QTreeWidgetItem *item = itemAt(event->position().toPoint());
    if (acceptable(event) && item && item->parent())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TGroupTree::dropEvent(QDropEvent *event)
{
    QTreeWidgetItem *item = itemAt(event->position().toPoint());
    if (!acceptable(event) || !item || !item->parent()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit groupDropped(item);
}

void TGroupTree::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete && state() != EditingState) {
        emit deletePressed();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

} // namespace hv::addressbook
