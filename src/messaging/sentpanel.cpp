#include "messaging/sentpanel.h"

#include "addressbook/data.h"
#include "app/messagebox.h"
#include "app/phoneformat.h"
#include "app/resources.h"
#include "app/text.h"
#include "app/uiutils.h"
#include "messaging/phonelist.h"
#include "messaging/pickwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>

namespace hv::messaging {

namespace {

// FDirections is indexed by these values, and the constructor lists titles and widths in the same
// order, so a column can't be moved here alone.
enum SentColumn { ColMark, ColName, ColNumber, ColTime, ColText };
constexpr int EntryRole = Qt::UserRole + 1;
constexpr int DragDistance = 4;

// Names shortened with ".." to the column less 4 pixels; the number column with the list picture
// of an entry sent to several numbers.
class TSentDelegate : public TMarkDelegate {
public:
    // Keeps a reference, not a copy, so a reload, sort or deletion in the panel is seen at the
    // next paint. The list has to live as long as the delegate paints.
    TSentDelegate(const THistoryList &entries, QObject *parent) : TMarkDelegate(parent), FEntries(entries)
    {
        LoadResourceImage(KindPng, QStringLiteral("IMAGE_LIST"), FList);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int row = index.row();
        if (index.column() == ColMark || (index.column() != ColName && index.column() != ColNumber) ||
            row >= int(FEntries.size())) {
            TMarkDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        QString text = opt.text;
        opt.text.clear();
        QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        int left = opt.rect.left() + 2;
        int width = opt.rect.width() - 4;
        if (index.column() == ColNumber) {
            if (FEntries[size_t(row)].hasList)
                painter->drawPixmap(opt.rect.left() + 2, opt.rect.top() + 5, 16, 16, FList);
            left = opt.rect.left() + 20;
            width = opt.rect.right() - left - 1; // what the text may cover: it is drawn from left
        }
        FitTextWidth(QFontMetrics(opt.font), width, text);
        painter->save();
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                             : QPalette::Text));
        painter->drawText(QRect(left, opt.rect.top(), opt.rect.right() - left, opt.rect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->restore();
    }

private:
    const THistoryList &FEntries;
    QPixmap FList;
};

// Only the pair CR LF becomes a blank; a lone LF stays in the text. The argument is copied because
// replace() changes a string in place.
QString oneLine(const QString &text)
{
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
}

} // namespace

TSentPanel::TSentPanel(const QString &programFolder, const addressbook::TPersonList &persons,
                       TComposeHost &host, QWidget *searchListParent, QWidget *parent)
    : QFrame(parent), FProgramFolder(programFolder), FPersons(persons), FHost(host)
{
    setObjectName(QStringLiteral("PnlSent"));

    HygPhone = new QTableWidget(this);
    HygPhone->setObjectName(QStringLiteral("HygPhone"));
    HygPhone->setGeometry(4, 4, 464, 232);
    SetupListGrid(HygPhone,
                  {QString(), QStringLiteral("이름"), QStringLiteral("전화번호"), QStringLiteral("보낸시각"),
                   QStringLiteral("문자")},
                  {29, 78, 108, 150, 200}, 32, 25); // the time needs 150 pixels in this font
    HygPhone->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    HygPhone->setSelectionBehavior(QAbstractItemView::SelectRows);
    HygPhone->setItemDelegate(new TSentDelegate(FEntries, HygPhone));
    HygPhone->viewport()->installEventFilter(this);
    HygPhone->viewport()->setMouseTracking(true);
    InstallSortHint(HygPhone, {ColName, ColTime, ColText});
    connect(HygPhone->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TSentPanel::HygPhoneTitleClick);
    connect(HygPhone, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        if (FSelectionAttached)
            HygPhoneSelectCell(row, column);
    });
    connect(HygPhone, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row < int(FEntries.size()))
            BtnCopyClick();
    });
    auto *marks = static_cast<TMarkDelegate *>(HygPhone->itemDelegate());
    connect(marks, &TMarkDelegate::markToggled, this, [this](int, bool marked) {
        if (!marked) {
            const QSignalBlocker block(ChkAllPhone);
            ChkAllPhone->setChecked(false);
        }
    });

    ChkAllPhone = new QCheckBox(HygPhone);
    ChkAllPhone->setObjectName(QStringLiteral("ChkAllPhone"));
    ChkAllPhone->setGeometry(9, 8, 18, 18);
    connect(ChkAllPhone, &QCheckBox::toggled, this, [this](bool on) {
        for (int row = 1; row <= int(FEntries.size()); ++row)
            SetRowMarked(HygPhone, row, on);
        HygPhone->viewport()->update();
    });

    MmText = new QPlainTextEdit(this);
    MmText->setObjectName(QStringLiteral("MmText"));
    MmText->setGeometry(4, 242, 300, 80);
    MmText->setReadOnly(true);
    LblLength = new QLabel(QStringLiteral("0 Bytes"), this);
    LblLength->setObjectName(QStringLiteral("LblLength"));
    LblLength->setGeometry(312, 242, 150, 20);

    EdContent = new QLineEdit(this);
    EdContent->setObjectName(QStringLiteral("EdContent"));
    EdContent->setGeometry(4, 330, 200, 24);
    EdContent->installEventFilter(this);
    BtnSearch = new QToolButton(this);
    BtnSearch->setObjectName(QStringLiteral("BtnSearch"));
    BtnSearch->setGeometry(206, 330, 26, 24);
    BtnSearch->setAutoRaise(true);
    BtnSearch->setToolTip(QStringLiteral("내역 찾기"));
    QIcon search;
    if (LoadResourceImage(KindPng, QStringLiteral("IMAGE_SEARCH"), search))
        BtnSearch->setIcon(search);
    connect(BtnSearch, &QToolButton::clicked, this, &TSentPanel::BtnSearchClick);

    BtnCopy = new QPushButton(QStringLiteral("선택(&C)"), this);
    BtnCopy->setObjectName(QStringLiteral("BtnCopy"));
    BtnCopy->setGeometry(300, 328, 80, 28);
    connect(BtnCopy, &QPushButton::clicked, this, &TSentPanel::BtnCopyClick);
    BtnDel = new QPushButton(QStringLiteral("삭제(&E)"), this);
    BtnDel->setObjectName(QStringLiteral("BtnDel"));
    BtnDel->setGeometry(386, 328, 80, 28);
    connect(BtnDel, &QPushButton::clicked, this, &TSentPanel::BtnDelClick);

    LbContent = new QListWidget(searchListParent ? searchListParent : this);
    LbContent->setObjectName(QStringLiteral("LbContent"));
    LbContent->hide();
    LbContent->installEventFilter(this);
    connect(LbContent, &QListWidget::itemDoubleClicked, this, &TSentPanel::ChooseSearchItem);
    InstallFocusColours({MmText, EdContent, LbContent}, Qt::white);
}

// Rereads the history and rebuilds the grid. When reading fails the list is emptied, so that a
// half-read history is neither shown nor worked on, and the grid is refilled all the same to match
// it.
void TSentPanel::ReloadHistory()
{
    MmText->clear();
    try {
        ReadHistory(FProgramFolder, HistoryFolderName, FEntries, FPersons);
    } catch (const HistoryError &error) {
        FEntries.clear();
        MessageBox::warning(this, error.message(), FHost.Caption());
    }
    FillGrid();
    raise();
}

void TSentPanel::FillGrid()
{
    // Room for a whole number of the longest form beside the list picture, in the grid's font.
    const int numberWidth =
        20 + QFontMetrics(HygPhone->font()).horizontalAdvance(QStringLiteral("0000-0000-0000")) + 4;
    if (HygPhone->columnWidth(ColNumber) < numberWidth)
        HygPhone->setColumnWidth(ColNumber, numberWidth);
    const bool attached = FSelectionAttached;
    FSelectionAttached = false;
    const int count = int(FEntries.size());
    HygPhone->setUpdatesEnabled(false);
    HygPhone->setRowCount(0);
    HygPhone->setRowCount(std::max(1, count));
    // Marks make their own cells when set.
    for (int row = 0; row < count; ++row) {
        const THistoryEntry &entry = FEntries[size_t(row)];
        HygPhone->setItem(row, ColName, new QTableWidgetItem(entry.name));
        HygPhone->setItem(row, ColNumber, new QTableWidgetItem(FormatPhoneNumber(entry.number)));
        HygPhone->setItem(row, ColTime,
                          new QTableWidgetItem(entry.time.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"))));
        HygPhone->setItem(row, ColText, new QTableWidgetItem(oneLine(entry.text)));
    }
    HygPhone->setUpdatesEnabled(true);
    if (count > 0) {
        HygPhone->setCurrentCell(0, ColNumber);
        ShowEntryText(0);
    } else {
        LblLength->setText(QStringLiteral("0 Bytes"));
    }
    ClearMarks();
    EdContent->setEnabled(count > 0);
    BtnSearch->setEnabled(count > 0);
    BtnDel->setEnabled(count > 0);
    BtnCopy->setEnabled(count > 0);
    FSelectionAttached = attached;
}

void TSentPanel::ClearMarks()
{
    for (int row : MarkedRows(HygPhone))
        SetRowMarked(HygPhone, row, false);
    SetRowMarked(HygPhone, 0, false);
    // Unticking the box with its signal on would run its handler through all the entries again.
    const QSignalBlocker block(ChkAllPhone);
    ChkAllPhone->setChecked(false);
    HygPhone->viewport()->update();
}

void TSentPanel::ShowEntryText(int index)
{
    if (index < 0 || index >= int(FEntries.size()))
        return;
    const QString &text = FEntries[size_t(index)].text;
    MmText->setPlainText(text);
    LblLength->setText(QStringLiteral("글자수: %1 Bytes").arg(MessageByteLength(text)));
}

void TSentPanel::HygPhoneSelectCell(int row, int column)
{
    if (row < 0 || row >= int(FEntries.size()))
        return;
    ShowEntryText(row);
    if (column == ColName && FEntries[size_t(row)].name.isEmpty()) {
        // Queued: the dialog must not run inside the grid's own selection change.
        const QString number = FEntries[size_t(row)].number;
        QMetaObject::invokeMethod(
            this,
            [this, row, number] {
                QString name;
                // By the time the dialog returns, the host may have reloaded the history, and
                // `row` can then be another entry or none. The name is stored only if the number
                // kept from before still matches.
                if (FHost.AddToAddressBook(number, name) && row < int(FEntries.size()) &&
                    FEntries[size_t(row)].number == number)
                    FEntries[size_t(row)].name = name;
            },
            Qt::QueuedConnection);
    }
}

// Sorts FEntries itself and refills the grid, so rows and indexes stay equal. The comparison is
// multiplied by the direction: "a" against "b" gives -1, which is true at direction 1 (ascending)
// and false at -1. The sort is stable, so sorting by time and then by name leaves the entries of
// one name in time order.
void TSentPanel::HygPhoneTitleClick(int column)
{
    if (column != ColName && column != ColTime && column != ColText)
        return;
    const int direction = FDirections[column];
    std::stable_sort(FEntries.begin(), FEntries.end(),
                     [column, direction](const THistoryEntry &a, const THistoryEntry &b) {
                         int order = 0;
                         if (column == ColName)
                             order = text::compareBytesNoCase(a.name, b.name);
                         else if (column == ColText)
                             order = text::compareBytesNoCase(a.text, b.text);
                         else
                             order = a.time < b.time ? -1 : (b.time < a.time ? 1 : 0);
                         return order * direction < 0;
                     });
    // Each column flips its own direction for its next click; the indicator below still shows the
    // one just used.
    FDirections[column] = -direction;
    FillGrid();
    if (column == ColText)
        HygPhone->horizontalScrollBar()->setValue(HygPhone->columnViewportPosition(ColTime) +
                                                  HygPhone->horizontalScrollBar()->value());
    HygPhone->horizontalHeader()->setSortIndicatorShown(true);
    HygPhone->horizontalHeader()->setSortIndicator(column,
                                                   direction > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Points into FEntries, so the result holds only until the list is next sorted, reloaded or
// shortened. It is null when the last press was on a cell that can't be dragged.
const THistoryEntry *TSentPanel::DraggedEntry() const
{
    return FPressed >= 0 && FPressed < int(FEntries.size()) ? &FEntries[size_t(FPressed)] : nullptr;
}

void TSentPanel::HygPhoneMouseDown(const QPoint &pos)
{
    const QModelIndex index = HygPhone->indexAt(pos);
    // Reset first, so that a press on a mark, a blank row or a number list can't drag the entry of
    // an earlier press.
    FPressed = -1;
    if (!index.isValid() || index.row() >= int(FEntries.size()))
        return;
    const THistoryEntry &entry = FEntries[size_t(index.row())];
    // A number cell with a list opens the numbers of that message instead of preparing a drag. The
    // one picked goes to the host without a name.
    if (index.column() == ColNumber && entry.hasList) {
        const QPoint screen = HygPhone->viewport()->mapToGlobal(pos);
        const QString number =
            ShowNumberList(window(), NumberListPath(FProgramFolder, HistoryFolderName, entry.id), screen.x(),
                           screen.y(), FPersons);
        if (!number.isEmpty() && FHost.AddRecipient(QString(), number))
            FHost.RefreshRecipients();
        return;
    }
    if (index.column() != ColMark) {
        FPressed = index.row();
        FPressPos = pos;
    }
}

// An entry with one recipient brings its stored name; for a list the names are looked up in the
// present address book. Only accepted numbers count: three in the list with one refused give 2.
// The recipients grid isn't refreshed here, so a caller can add several entries and refresh once.
int TSentPanel::AddFromHistory(const THistoryEntry &entry)
{
    int added = 0;
    if (!entry.hasList) {
        added += FHost.AddRecipient(entry.name, entry.number) ? 1 : 0;
        return added;
    }
    for (const QString &number : LoadNumberList(NumberListPath(FProgramFolder, HistoryFolderName, entry.id)))
        added += FHost.AddRecipient(addressbook::NameForPhone(number, FPersons), number) ? 1 : 0;
    return added;
}

void TSentPanel::BtnCopyClick()
{
    const int current = HygPhone->currentRow();
    if (FEntries.empty() || current < 0 || current >= int(FEntries.size()))
        return;
    // Marks choose the recipients, the current row chooses the message. With marks 2 and 5 and
    // current row 0, the recipients come from entries 1 and 4 and the text from entry 0. Without
    // marks the current row serves for both.
    QList<int> rows = MarkedRows(HygPhone);
    if (rows.isEmpty())
        rows << current + 1;
    int added = 0;
    for (int row : rows)
        if (row <= int(FEntries.size()))
            added += AddFromHistory(FEntries[size_t(row - 1)]);
    if (added > 0)
        FHost.RefreshRecipients();
    FHost.ReuseMessage(FEntries[size_t(current)].text);
}

void TSentPanel::BtnDelClick()
{
    const QList<int> rows = RowsToDelete(HygPhone, int(FEntries.size()));
    if (rows.isEmpty())
        return;
    const THistoryEntry &first = FEntries[size_t(rows.first() - 1)];
    const QString wording = first.name.isEmpty() ? FormatPhoneNumber(first.number) : first.name;
    const QString question =
        rows.size() == 1
            ? QStringLiteral("'%1 내역'을 삭제하시겠습니까?").arg(wording)
            : QStringLiteral("'%1내역 %2개'를 삭제하시겠습니까?").arg(wording, QString::number(rows.size()));
    if (MessageBox::ask(this, question, FHost.Caption(),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) != QMessageBox::Yes) {
        ClearMarks();
        return;
    }
    std::vector<THistoryEntry> doomed;
    for (qsizetype i = rows.size() - 1; i >= 0; --i)
        doomed.push_back(FEntries[size_t(rows.at(i) - 1)]);
    try {
        DeleteHistory(FProgramFolder, HistoryFolderName, doomed);
    } catch (const HistoryError &error) {
        MessageBox::warning(this, error.message(), FHost.Caption());
    }
    for (qsizetype i = rows.size() - 1; i >= 0; --i)
        FEntries.erase(FEntries.begin() + (rows.at(i) - 1));
    FillGrid();
}

// Runs on key release, when the field already holds the typed character. Enter goes to the
// selected result and text rebuilds the result list; other kinds of key are left to KeyUp.
void TSentPanel::EdContentKeyUp(int key)
{
    const TSearchList::Key kind = TSearchList::KeyUp(key, LbContent);
    if (kind == TSearchList::Enter)
        BtnSearchClick();
    if (kind != TSearchList::Text)
        return;
    const QString wanted = EdContent->text();
    if (wanted.isEmpty())
        return;
    LbContent->clear();
    for (size_t i = 0; i < FEntries.size(); ++i) {
        const THistoryEntry &entry = FEntries[i];
        const QString date = entry.time.toString(QStringLiteral("yy.MM.dd"));
        QString shown;
        // The message text is tried first, then `extra`, of which only the part after the last
        // backslash or colon is shown: "C:\a\b.txt" gives "b.txt". With neither character
        // lastIndexOf gives -1, and mid(0) keeps it whole. Upper and lower case count as
        // different.
        if (entry.text.contains(wanted))
            shown = QStringLiteral("[%1] %2").arg(date, oneLine(entry.text));
        else if (entry.extra.contains(wanted))
            shown = QStringLiteral("[%1] %2").arg(
                date,
                entry.extra.mid(entry.extra.lastIndexOf(QRegularExpression(QStringLiteral("[\\\\:]"))) + 1));
        if (shown.isEmpty())
            continue;
        auto *item = new QListWidgetItem(shown, LbContent);
        // The entry is found again by this index and not by the shown text, so two equal messages
        // stay apart.
        item->setData(EntryRole, int(i));
    }
    TSearchList::Place(LbContent, EdContent, 300);
}

void TSentPanel::ChooseSearchItem()
{
    QListWidgetItem *item = LbContent->currentItem();
    if (!item)
        return;
    // Drops the date, which has no blank inside: "[24.03.05] see you" leaves "see you". The jump
    // itself goes by the item's index.
    EdContent->setText(item->text().section(u' ', 1));
    BtnSearchClick();
}

void TSentPanel::BtnSearchClick()
{
    LbContent->hide();
    if (QListWidgetItem *item = LbContent->currentItem()) {
        const int index = item->data(EntryRole).toInt();
        if (index >= 0 && index < int(FEntries.size())) {
            // The number column is used because moving to an empty name cell would offer the
            // address book. The text is also shown directly, since no signal comes when this cell
            // is already current.
            HygPhone->setCurrentCell(index, ColNumber);
            HygPhone->scrollToItem(HygPhone->item(index, ColNumber));
            ShowEntryText(index);
        }
    }
    EdContent->clear();
}

// The result tells the caller whether Esc was used up here; on false the compose window goes on to
// its next choice.
bool TSentPanel::CloseSearchList()
{
    if (!LbContent->isVisible())
        return false;
    EdContent->clear();
    LbContent->hide();
    return true;
}

void TSentPanel::SetSelectionHandlerAttached(bool attached)
{
    FSelectionAttached = attached;
}

bool TSentPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EdContent && event->type() == QEvent::KeyRelease) {
        EdContentKeyUp(static_cast<QKeyEvent *>(event)->key());
    } else if (watched == LbContent && event->type() == QEvent::KeyPress) {
        if (TSearchList::ListKey(LbContent, static_cast<QKeyEvent *>(event), [this] { ChooseSearchItem(); }))
            return true;
    } else if (watched == HygPhone->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // The press isn't swallowed, so the grid still selects the row afterwards.
            if (mouse->button() == Qt::LeftButton)
                HygPhoneMouseDown(mouse->position().toPoint());
        } else if (event->type() == QEvent::MouseMove) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint pos = mouse->position().toPoint();
            const QModelIndex index = HygPhone->indexAt(pos);
            const bool list = index.isValid() && index.column() == ColNumber &&
                              index.row() < int(FEntries.size()) && FEntries[size_t(index.row())].hasList;
            HygPhone->viewport()->setCursor(list ? Qt::PointingHandCursor : Qt::ArrowCursor);
            // The distance is the sum over both axes: 3 right and 1 down make 4 and start the
            // drag. FPressed is -1 where no drag may begin.
            if ((mouse->buttons() & Qt::LeftButton) && FPressed >= 0 &&
                (pos - FPressPos).manhattanLength() >= DragDistance) {
                auto *drag = new QDrag(HygPhone);
                auto *data = new QMimeData;
                // Only the name of the source travels with the drag; the drop asks DraggedEntry
                // for the entry, so FPressed has to stay as it is until exec() returns. Returning
                // true keeps the grid from treating the move as a selection.
                data->setData(RecipientDragFormat, DragFromSent.toUtf8());
                drag->setMimeData(data);
                drag->exec(Qt::CopyAction);
                return true;
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace hv::messaging
