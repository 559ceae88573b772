/*
 * Supplies the model, delegate and view of the contact table. The model holds no contact data: it
 * asks the session for the record of a row whenever a cell is drawn, and keeps just the row count
 * and one mark per row, two things that must stay in step. It does not notice changes in the
 * session, so reset(), allChanged() or rowChanged() has to follow one. Edited text goes from the
 * editor through setData to the cellEdited signal and is not stored here.
 */
#include "addressbook/membergrid.h"

#include "addressbook/data.h"
#include "app/phoneformat.h"
#include "app/resources.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace hv::addressbook {
namespace {

// Short views are padded with blank rows: 3 contacts give 10 rows, 25 give 25.
constexpr int MinimumRows = 10;
// Carries the link picture from data() to the delegate; it must differ from GridMarkRole, which
// the same model answers.
constexpr int LinkImageRole = Qt::UserRole + 78;

// Indexed by column number, so the order has to follow the column constants.
const QString Headers[MemberColumnCount] = {
    QString(),
    QStringLiteral("이름"),
    QStringLiteral("핸드폰"),
    QStringLiteral("전화번호1"),
    QStringLiteral("전화번호2"),
    QStringLiteral("팩스번호"),
    QStringLiteral("주소"),
    QStringLiteral("직위"),
    QStringLiteral("회사"),
    QStringLiteral("등록일"),
    QStringLiteral("이메일"),
    QStringLiteral("(s)He is"),
    QStringLiteral("홈페이지"),
    QStringLiteral("길찾기"),
};

} // namespace

bool HasRoute(const TPersonRec &p)
{
    return p.id != OwnRecordId && p.x > 0;
}

// --- TMemberModel ------------------------------------------------------------------------------

TMemberModel::TMemberModel(TAddressSession &session, QObject *parent)
    : QAbstractTableModel(parent), S(session), FRows(MinimumRows), FMarks(size_t(MinimumRows), false)
{
    LoadResourceImage(KindPng, QStringLiteral("IMAGE_VISIT_SITE"), FLink);
    LoadResourceImage(KindPng, QStringLiteral("IMAGE_CAR"), FRoute);
}

// A model reset makes attached views drop their selection and current cell; allChanged() is the
// way to keep them.
void TMemberModel::reset()
{
    beginResetModel();
    FRows = std::max(MinimumRows, int(S.view().size()));
    FMarks.assign(size_t(FRows), false);
    endResetModel();
}

// The new row lies behind the existing ones: with 10 rows it gets index 10. It starts without a
// mark.
void TMemberModel::appendRow()
{
    beginInsertRows({}, FRows, FRows);
    ++FRows;
    FMarks.push_back(false);
    endInsertRows();
}

void TMemberModel::rowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, MemberColumnCount - 1));
}

// Grows but never shrinks, and keeps the marks. A view of 12 on 10 rows inserts rows 10 and 11; a
// view of 8 leaves 10 rows, the last two blank.
void TMemberModel::allChanged()
{
    if (int(S.view().size()) > FRows) {
        beginInsertRows({}, FRows, int(S.view().size()) - 1);
        FRows = int(S.view().size());
        FMarks.resize(size_t(FRows), false);
        endInsertRows();
    }
    emit dataChanged(index(0, 0), index(FRows - 1, MemberColumnCount - 1));
}

bool TMemberModel::marked(int row) const
{
    return row >= 0 && row < FRows && FMarks[size_t(row)];
}

void TMemberModel::setMarked(int row, bool on)
{
    if (row < 0 || row >= FRows)
        return;
    FMarks[size_t(row)] = on;
    emit dataChanged(index(row, 0), index(row, 0), {GridMarkRole});
}

void TMemberModel::setAllMarked(bool on)
{
    std::fill(FMarks.begin(), FMarks.end(), on);
    if (FRows > 0)
        emit dataChanged(index(0, 0), index(FRows - 1, 0), {GridMarkRole});
}

QList<int> TMemberModel::markedRows() const
{
    QList<int> rows;
    for (int r = 0; r < FRows; ++r)
        if (FMarks[size_t(r)])
            rows << r;
    return rows;
}

int TMemberModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FRows;
}

int TMemberModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : MemberColumnCount;
}

QVariant TMemberModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // Answered before the record is looked up, so a blank row can be marked as well; markedRows()
    // may thus name rows without a contact.
    if (role == GridMarkRole && index.column() == ColMark)
        return marked(index.row());
    const TPersonRec *p = S.viewAt(index.row());
    if (!p)
        return {};
    const int column = index.column();
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (column) {
        case ColName:
            return p->name;
        case ColMobile:
        case ColPhone1:
        case ColPhone2:
        case ColFax:
            // Needs the phone columns to be adjacent and in the order of phone(): ColMobile asks
            // for number 0, the column after it for 1.
            return FormatPhoneNumber(p->phone(column - ColMobile));
        case ColAddress:
            return p->address;
        case ColTitle:
            return p->title;
        case ColOffice:
            return p->office;
        case ColCreated:
            return CreatedText(p->created);
        case ColEmail:
            return p->email;
        case ColInfo:
            return p->info;
        case ColHomepage:
            // The cell shows a picture instead of the address, which is still handed to an editor
            // and the tooltip.
            return role == Qt::EditRole ? p->homepage : QString();
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole && column == ColCreated)
        return int(Qt::AlignCenter);
    if (role == LinkImageRole) {
        if (column == ColHomepage && !p->homepage.isEmpty())
            return FLink;
        if (column == ColRoute && HasRoute(*p))
            return FRoute;
    }
    if (role == Qt::ToolTipRole && column == ColHomepage && !p->homepage.isEmpty())
        return p->homepage;
    return {};
}

QVariant TMemberModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= MemberColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return Headers[section];
    if (role == Qt::ToolTipRole && TAddressSession::isSortable(section))
        return SortHintText;
    return {};
}

Qt::ItemFlags TMemberModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    const int column = index.column();
    const TPersonRec *p = S.viewAt(index.row());
    // A homepage cell can be edited only while it is empty; once filled it acts as a link. Blank
    // rows have no record and stay editable, so text typed there reaches cellEdited too.
    if (TAddressSession::isEditColumn(column) && !(column == ColHomepage && p && !p->homepage.isEmpty()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool TMemberModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid())
        return false;
    if (role == GridMarkRole) {
        setMarked(index.row(), value.toBool());
        return true;
    }
    if (role != Qt::EditRole)
        return false;
    // The text is just passed on. The cell shows it once the session's record holds it and the
    // change has been announced.
    emit cellEdited(index.row(), index.column(), value.toString());
    return true;
}

QStringList TMemberModel::mimeTypes() const
{
    return {ContactMime};
}

QMimeData *TMemberModel::mimeData(const QModelIndexList &indexes) const
{
    auto *mime = new QMimeData;
    // A drag carries one contact, that of the first index, however many cells are selected. A
    // blank row gives an empty id under the same format, so whoever takes the drop must expect
    // one.
    const TPersonRec *p = indexes.isEmpty() ? nullptr : S.viewAt(indexes.first().row());
    mime->setData(ContactMime, p ? p->id.toUtf8() : QByteArray());
    return mime;
}

Qt::DropActions TMemberModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

// --- TMemberDelegate ---------------------------------------------------------------------------

void TMemberDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    // The base class paints first, since its background would otherwise cover the picture.
    TMarkDelegate::paint(painter, option, index);
    const QVariant link = index.data(LinkImageRole);
    if (link.isValid())
        painter->drawPixmap(option.rect.left() + 22, option.rect.top() + 5, link.value<QPixmap>());
}

QWidget *TMemberDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    QWidget *editor = TMarkDelegate::createEditor(parent, option, index);
    FEditor = editor;
    return editor;
}

void TMemberDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    // An older editor may be destroyed after a newer one has opened; it must not clear the newer
    // one's handle.
    if (FEditor == editor)
        FEditor = nullptr;
    TMarkDelegate::destroyEditor(editor, index);
}

void TMemberDelegate::commitOpenEditor()
{
    if (QWidget *editor = FEditor) {
        // Cleared before the signals go out, so a receiver that calls back in finds no open editor
        // and does not commit twice. The commit precedes the close because the view reads the text
        // from the living editor. NoHint keeps TMemberGrid::closeEditor from moving to the next
        // cell.
        FEditor = nullptr;
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

// --- TMemberGrid -------------------------------------------------------------------------------

void TMemberGrid::keyPressEvent(QKeyEvent *event)
{
    // During an edit, Enter belongs to the editor; the move then comes from closeEditor.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState) {
        moveRight();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TMemberGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTableView::closeEditor(editor, hint);
    // Enter in a cell's editor (the delegate submits on it) commits and moves on, as on a cell.
    if (hint == QAbstractItemDelegate::SubmitModelCache)
        moveRight();
}

void TMemberGrid::moveRight()
{
    const QModelIndex current = currentIndex();
    // Ends at the last column: 12 moves on to 13, and 13 stays, with no jump to the next row.
    if (current.isValid() && current.column() < ColRoute)
        setCurrentIndex(model()->index(current.row(), current.column() + 1));
}

void TMemberGrid::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The callback is optional, and calling an empty std::function would throw. It also receives
    // an invalid index for a press beside the cells. When it returns true the base class never
    // sees the press, so no selection or drag begins.
    if (event->button() == Qt::LeftButton && linkClick && linkClick(index)) {
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

} // namespace hv::addressbook
