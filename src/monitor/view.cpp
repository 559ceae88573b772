/*
 * Draws utilisation percentages as line charts, one line for each entry that SeriesInfos gives and
 * one check list row beside it; line and row share the same index throughout. FormShow builds
 * both, then selects the model's current month and day. A choice of month or day passes through
 * beginRedraw, which resets the controls and empties the lines, and then draw, which fills them
 * from the data of a year, a month or a day. That data stays in FData, so the value axis can be
 * rescaled without building the chart data again.
 */
#include "monitor/view.h"

#include "monitor/model.h"

#include "app/resources.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLegend>
#include <QLineSeries>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QValueAxis>

#include <cmath>

namespace hv::monitor {

namespace {

const QString Caption = QStringLiteral("가동 현황 도표");
constexpr int ClientWidth = 1060;
constexpr int ClientHeight = 660;
const QColor TitleColour(0, 0, 128);
const QColor ClientColour(242, 242, 242);
const QColor ChartBackground(250, 245, 245);
constexpr int Margin = 10;
constexpr int TopRow = 37;
constexpr int SideWidth = 150; // the check list column right of the chart
constexpr int OkWidth = 75;
constexpr int OkHeight = 25;
// Room the chart keeps on each side of an axis label.
constexpr int CategoryLabelPadding = 5;

} // namespace

// Keeps a reference to the model, which must therefore outlive the window. The month box, the
// lines and the check list stay empty until FormShow fills them.
TFrmView::TFrmView(const TNetworkModel &model, const QString &programFolder, QWidget *parent)
    : TFrameWindow(parent, CloseButton | MinimizeButton | MaximizeButton), FModel(model),
      FProgramFolder(programFolder)
{
    setObjectName(QStringLiteral("FrmView"));
    setWindowTitle(Caption);
    SetFrameColours(TitleColour, ClientColour);
    // BtnResize and BtnMini are second names for the base's title buttons, not further buttons.
    BtnResize = BtnMaximize;
    BtnResize->setObjectName(QStringLiteral("BtnResize"));
    BtnMini = BtnMinimize;
    BtnMini->setObjectName(QStringLiteral("BtnMini"));

    CbMonth = new QComboBox(this);
    CbMonth->setObjectName(QStringLiteral("CbMonth"));
    CbMonth->setGeometry(Margin, TopRow, 90, 22);
    CbDay = new QComboBox(this);
    CbDay->setObjectName(QStringLiteral("CbDay"));
    CbDay->setGeometry(Margin + 95, TopRow, 80, 22);
    ChkMax = new QCheckBox(QStringLiteral("최대값으로"), this);
    ChkMax->setObjectName(QStringLiteral("ChkMax"));
    ChkMax->setGeometry(Margin + 190, TopRow, 110, 22);

    FChart = new QChart;
    FChart->setBackgroundBrush(ChartBackground);
    QFont titleFont(QStringLiteral("맑은 고딕"));
    titleFont.setPointSize(14);
    titleFont.setBold(true);
    FChart->setTitleFont(titleFont);
    FChart->legend()->setVisible(true);
    FChart->legend()->setAlignment(Qt::AlignRight);
    FAxisX = new QValueAxis(FChart);
    FAxisX->setLabelFormat(QStringLiteral("%g"));
    // One tick per whole month, day or hour, whatever the range's ends.
    FAxisX->setTickType(QValueAxis::TicksDynamic);
    // Dynamic ticks lie at the anchor plus multiples of the interval, so 1 and 1 put them on whole
    // numbers. fitCategoryLabels later adapts both to the range and the width.
    FAxisX->setTickAnchor(1);
    FAxisX->setTickInterval(1);
    FAxisY = new QValueAxis(FChart);
    FAxisY->setRange(0, 100);
    FAxisY->setTitleText(QStringLiteral("가동률(%)"));
    FAxisY->setLabelFormat(QStringLiteral("%g"));
    FChart->addAxis(FAxisX, Qt::AlignBottom);
    FChart->addAxis(FAxisY, Qt::AlignLeft);
    // A wider or narrower plot has room for more or fewer labels, so the interval is worked out
    // again on each change.
    connect(FChart, &QChart::plotAreaChanged, this, &TFrmView::fitCategoryLabels);
    Graph = new QChartView(FChart, this);
    Graph->setObjectName(QStringLiteral("Graph"));
    Graph->setRenderHint(QPainter::Antialiasing);

    ChkAll = new QCheckBox(QStringLiteral("전체 선택"), this);
    ChkAll->setObjectName(QStringLiteral("ChkAll"));
    ChkAll->setChecked(true);
    ChkListBox = new QListWidget(this);
    ChkListBox->setObjectName(QStringLiteral("ChkListBox"));

    BtnOk = new QPushButton(QStringLiteral("확인(&O)"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->resize(OkWidth, OkHeight);
    BtnOk->setAutoDefault(false);
    QIcon ok;
    if (LoadResourceImage(KindPng, QStringLiteral("IMAGE_OK"), ok))
        BtnOk->setIcon(ok);

    // Programmatic changes of the boxes must not run the handlers; only the user's choices do.
    connect(CbMonth, &QComboBox::activated, this, &TFrmView::CbMonthChange);
    connect(CbDay, &QComboBox::activated, this, &TFrmView::CbDayChange);
    // clicked is not sent by setChecked, which lets beginRedraw reset both check boxes without
    // running their handlers.
    connect(ChkMax, &QCheckBox::clicked, this, &TFrmView::ChkMaxClick);
    connect(ChkAll, &QCheckBox::clicked, this, &TFrmView::ChkAllClick);
    // itemChanged is also sent for changes made by the program, so code that sets the rows has to
    // block the list's signals.
    connect(ChkListBox, &QListWidget::itemChanged, this, &TFrmView::ChkListBoxClickCheck);
    connect(BtnOk, &QPushButton::clicked, this, &TFrmView::accept);

    resize(ClientWidth, ClientHeight);
    // A hidden widget gets its resize event only when it is shown, so the children are placed here
    // directly.
    FormResize();
}

// The chart view owns the chart, which owns the series and axes.
TFrmView::~TFrmView() = default;

// Appends lines and rows without removing earlier ones, so it relies on the window base running it
// only once, at the first show.
void TFrmView::FormShow()
{
    FPalette.reset();
    const QList<TSeriesInfo> infos = SeriesInfos(FModel);
    {
        // setFlags and setCheckState both send itemChanged, which would run ChkListBoxClickCheck
        // for every row while the lists are still being built.
        const QSignalBlocker blocker(ChkListBox);
        for (int i = 0; i < infos.size(); ++i) {
            auto *line = new QLineSeries(FChart);
            line->setObjectName(infos[i].objectName);
            line->setName(infos[i].title);
            const TRgb c = FPalette.colour(i);
            QPen pen(QColor(c.red, c.green, c.blue));
            pen.setWidth(infos[i].width);
            line->setPen(pen);
            FChart->addSeries(line);
            // A series must belong to the chart before an axis can be attached to it, so this has
            // to follow addSeries.
            line->attachAxis(FAxisX);
            line->attachAxis(FAxisY);
            FSeries.append(line);

            auto *item = new QListWidgetItem(infos[i].title, ChkListBox);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
    }
    CbMonth->clear();
    CbMonth->addItems(MonthItems(FModel.CurYear));
    // Month numbers serve as indexes unchanged, because item 0 stands for the whole year: June is
    // item 6.
    CbMonth->setCurrentIndex(FModel.CurMonth);
    // Setting an index does not send activated, so the handler is called by hand. It also fills
    // the day box, which must happen before the day is selected below.
    CbMonthChange();
    CbDay->setCurrentIndex(FModel.CurDay);
    CbDayChange();
}

// Returns the controls to their starting state, so that lines hidden or a scale stretched in the
// last chart do not carry over to the next one.
void TFrmView::beginRedraw()
{
    ChkAll->setChecked(true);
    if (ChkMax->isChecked()) {
        ChkMax->setChecked(false);
        setValueAxisMax(100);
    }
    const QSignalBlocker blocker(ChkListBox);
    for (int i = 0; i < FSeries.size(); ++i) {
        FSeries[i]->setVisible(true);
        ChkListBox->item(i)->setCheckState(Qt::Checked);
        FSeries[i]->clear();
    }
    FData = TChartData();
}

// Matches by position: line i takes data.series[i]. Lines beyond the end of the data stay empty,
// as beginRedraw left them.
void TFrmView::draw(TChartData data)
{
    FData = std::move(data);
    // The title is rich text, which draws the bold title font as regular unless told in the text.
    FChart->setTitle(QStringLiteral("<b>") + FData.titleLines.join(QStringLiteral("<br>")) +
                     QStringLiteral("</b>"));
    FAxisX->setTitleText(FData.axisTitle);
    FAxisX->setRange(FData.axisMin, FData.axisMax);
    // False agrees with ChkMax, which beginRedraw has just unchecked.
    setValueAxisMax(ValueAxisMax(FData, false));
    for (int i = 0; i < FSeries.size() && i < FData.series.size(); ++i)
        FSeries[i]->replace(FData.series[i]);
    // A new range can leave the plot area as it was, and then plotAreaChanged does not come, so
    // the labels are fitted here as well.
    fitCategoryLabels();
}

void TFrmView::setValueAxisMax(double max)
{
    // Percentages with as few decimals as the scale needs: a small largest value still reads as
    // percentages, not as long fractions.
    const int decimals = max >= 20 ? 0 : (max >= 2 ? 1 : 2);
    // A maximum of 100 gives "%.0f", 5 gives "%.1f" and 0.8 gives "%.2f".
    FAxisY->setLabelFormat(QStringLiteral("%.") + QString::number(decimals) + QStringLiteral("f"));
    FAxisY->setMax(max);
}

void TFrmView::fitCategoryLabels()
{
    // The axis gives each label an equal share of the plot's width less its padding and cuts a
    // label that does not fit to "…": label every day, every second day and so on, whichever fits.
    const double first = std::ceil(FAxisX->min());
    const double last = std::floor(FAxisX->max());
    // The two cross when no whole number lies in the range: 0.2 to 0.8 gives first 1 and last 0,
    // and there is nothing to label.
    if (last < first)
        return;
    const QFontMetricsF metrics(FAxisX->labelsFont());
    // The last value is measured as the widest label, since it has the most digits.
    const double label = metrics.horizontalAdvance(QString::number(int(last))) + 2 * CategoryLabelPadding + 2;
    const double width = FChart->plotArea().width();
    int interval = 1;
    // With 1 to 31, a plot 600 wide and labels of 30, step 1 gives 31 labels of about 19 each, too
    // narrow; step 2 gives 16 labels of 37.5 and is taken. If nothing fits, 10 remains.
    for (int step : {1, 2, 3, 5, 10}) {
        interval = step;
        const int labels = int((last - first) / step) + 1;
        if (width / labels >= label)
            break;
    }
    FAxisX->setTickAnchor(first);
    if (FAxisX->tickInterval() != interval)
        FAxisX->setTickInterval(interval);
}

void TFrmView::CbMonthChange()
{
    const int month = CbMonth->currentIndex();
    // Index 0, or -1 for an empty box, falls through to the year chart with the day box switched
    // off.
    if (month >= 1 && month <= 12) {
        CbDay->clear();
        CbDay->addItems(DayItems(FModel.CurYear, month));
        CbDay->setEnabled(true);
        // Item 0 of the day box means the whole month, so the call below draws the month chart.
        CbDay->setCurrentIndex(0);
        CbDayChange();
        return;
    }
    CbDay->setEnabled(false);
    CbDay->setCurrentIndex(CbDay->count() > 0 ? 0 : -1);
    beginRedraw();
    draw(YearChart(FModel));
}

void TFrmView::CbDayChange()
{
    const int month = CbMonth->currentIndex();
    if (month < 1 || month > 12)
        return;
    beginRedraw();
    // The index is the day number itself, with 0 for the whole month.
    const int day = CbDay->currentIndex();
    if (day > 0) {
        draw(DayChart(FModel, FProgramFolder, month, day));
    } else {
        draw(MonthChart(FModel, month));
    }
    // Takes the focus off the month and day boxes, so arrow keys pressed next do not change the
    // choice.
    ChkMax->setFocus();
}

// With a month chosen this calls CbDayChange, because CbMonthChange would refill the day box and
// lose the chosen day. Hidden lines reappear and ChkMax is cleared, as with any redraw.
void TFrmView::Refresh()
{
    if (CbMonth->currentIndex() >= 1)
        CbDayChange();
    else
        CbMonthChange();
}

void TFrmView::ChkMaxClick()
{
    setValueAxisMax(ValueAxisMax(FData, ChkMax->isChecked()));
}

void TFrmView::ChkListBoxClickCheck()
{
    for (int i = 0; i < FSeries.size() && i < ChkListBox->count(); ++i)
        FSeries[i]->setVisible(ChkListBox->item(i)->checkState() == Qt::Checked);
}

void TFrmView::setAllShown(bool shown)
{
    // Unblocked, each setCheckState would run ChkListBoxClickCheck over the whole list.
    const QSignalBlocker blocker(ChkListBox);
    for (int i = 0; i < FSeries.size(); ++i) {
        FSeries[i]->setVisible(shown);
        ChkListBox->item(i)->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
    }
}

void TFrmView::ChkAllClick()
{
    setAllShown(ChkAll->isChecked());
}

void TFrmView::BtnResizeClick()
{
    // The base version is named explicitly: BtnMaximizeClick is overridden to call this method, so
    // a plain call would recurse without end.
    TFrameWindow::BtnMaximizeClick(); // toggles and shows the matching picture and hint
    FormResize();
}

// Minimizes every visible top-level window of the application, not this one alone.
void TFrmView::BtnMiniClick()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->showMinimized();
}

void TFrmView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && event->position().y() < 30) {
        BtnResizeClick();
        return;
    }
    TFrameWindow::mouseDoubleClickEvent(event);
}

void TFrmView::resizeEvent(QResizeEvent *event)
{
    TFrameWindow::resizeEvent(event); // redraws the frame and places the title buttons
    FormResize();
}

void TFrmView::PlaceTitleButtons()
{
    const int w = width();
    if (BtnMinimize)
        BtnMinimize->move(w - 47, (TitleBandHeight - BtnMinimize->height()) / 2);
    if (BtnMaximize)
        BtnMaximize->move(w - 34, (TitleBandHeight - BtnMaximize->height()) / 2);
    if (BtnClose)
        BtnClose->move(w - 21, (TitleBandHeight - BtnClose->height()) / 2);
    // Widgets created later lie above earlier ones, so the buttons are raised to stay visible and
    // clickable.
    for (QWidget *b : {static_cast<QWidget *>(BtnMinimize), static_cast<QWidget *>(BtnMaximize),
                       static_cast<QWidget *>(BtnClose)})
        if (b)
            b->raise();
}

void TFrmView::FormResize()
{
    // Graph is null until the constructor has made the chart view; a resize before that has
    // nothing to place.
    if (!Graph)
        return;
    const int w = width();
    const int h = height();
    const int top = TopRow + 28;
    const int bottom = h - OkHeight - 2 * Margin;
    // At a width of 1060 the chart gets 1060 - 30 - 150 = 880 and the side column starts at 900.
    // The lower bound keeps the size from going negative in a tiny window.
    const int chartWidth = std::max(100, w - 3 * Margin - SideWidth);
    Graph->setGeometry(Margin, top, chartWidth, std::max(100, bottom - top));
    const int sideX = Margin + chartWidth + Margin;
    // The list takes the lower half of the chart's height and ends level with it: at a height of
    // 660, top is 65 and bottom 615, so the list is 275 high and starts at 340.
    const int listHeight = std::max(60, (bottom - top) / 2);
    ChkListBox->setGeometry(sideX, bottom - listHeight, SideWidth, listHeight);
    ChkAll->setGeometry(sideX, bottom - listHeight - 26, SideWidth, 22);
    BtnOk->move((w - OkWidth) / 2, h - OkHeight - Margin);
}

} // namespace hv::monitor
