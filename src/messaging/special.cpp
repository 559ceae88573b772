/*
 * Shows a fixed grid of symbols and passes the double-clicked one to Pick of the base window. The
 * constructor fills the grid from Characters, one cell per character, with read-only, centred
 * cells. FormShow then unrolls the window from its title band to full height.
 */
#include "messaging/special.h"

#include <QHeaderView>
#include <QPropertyAnimation>
#include <QTableWidget>

namespace hv::messaging {

namespace {

class TCentredDelegate : public TBoldSelectionDelegate {
public:
    using TBoldSelectionDelegate::TBoldSelectionDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        TBoldSelectionDelegate::initStyleOption(option, index);
        // Set after the base call, since that call may fill in an alignment of its own.
        option->displayAlignment = Qt::AlignCenter;
    }
};

} // namespace

QString TFrmSpecial::Characters()
{
    return QStringLiteral("★☆☎☏☜☞※♥♡♣♠"
                          "♤♧♨ㆀ『』♩♪♬■□"
                          "▣▤▦▨▩▒▲△▶▷▼"
                          "▽◀◁◆◇◈●○◎⊙◐");
}

TFrmSpecial::TFrmSpecial(QWidget *parent) : TPickWindow(parent)
{
    setObjectName(QStringLiteral("FrmSpecial"));
    setWindowTitle(QStringLiteral("특수문자 선택"));
    SetFrameColours(QColor(245, 30, 251), Qt::white);
    setFixedSize(303, 155);

    HygMark = new QTableWidget(Rows, Columns, this);
    HygMark->setObjectName(QStringLiteral("HygMark"));
    HygMark->setGeometry(13, 42, Columns * 25 + 2, Rows * 25 + 2);
    HygMark->horizontalHeader()->hide();
    HygMark->verticalHeader()->hide();
    HygMark->horizontalHeader()->setMinimumSectionSize(25);
    HygMark->horizontalHeader()->setDefaultSectionSize(25);
    HygMark->verticalHeader()->setMinimumSectionSize(25);
    HygMark->verticalHeader()->setDefaultSectionSize(25);
    HygMark->setShowGrid(false);
    HygMark->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HygMark->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HygMark->setSelectionMode(QAbstractItemView::SingleSelection);
    HygMark->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HygMark->setItemDelegate(new TCentredDelegate(HygMark));
    const QString characters = Characters();
    // Character 13 lands in row 1, column 2. The 44 characters fill all 4 x 11 cells, so the
    // double-click handler can use item() without a null check; keep string and grid size in step.
    for (int i = 0; i < characters.size(); ++i)
        HygMark->setItem(i / Columns, i % Columns, new QTableWidgetItem(characters.mid(i, 1)));
    HygMark->setCurrentCell(0, 0);
    connect(HygMark, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int column) { Pick(HygMark->item(row, column)->text()); });
}

void TFrmSpecial::FormShow()
{
    // Slides open downwards.
    auto *slide = new QPropertyAnimation(this, "maximumHeight", this);
    slide->setDuration(100);
    slide->setStartValue(TitleBandHeight);
    slide->setEndValue(height());
    const int full = height();
    // The constructor fixed the height, and a minimum that large would override the animated
    // maximum. The finished handler fixes the height again, from the value read before the slide
    // changes it.
    setMinimumHeight(0);
    connect(slide, &QPropertyAnimation::finished, this, [this, full] { setFixedHeight(full); });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace hv::messaging
