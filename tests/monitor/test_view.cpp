/*
 * Drives the activity chart window as a user would and compares its titles, axes, lines and check
 * boxes with a small known model. Before each test the folder is emptied and the model rebuilt, so
 * a test may change the model freely as long as it does so before opening the window. Day charts
 * take their values from the day file, month and year charts from the model's year table. Clicks
 * and choices go through two helpers that also raise the signals the window listens to.
 */
#include "modelfixture.h"
#include "monitor/view.h"
#include "testsupport.h"

#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLineSeries>
#include <QListWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

using namespace hv::monitor;

namespace {

// February 2024 has 29 days, which the counts of the day list and the month axis below depend on.
const QDate Today(2024, 2, 10);

// Counts the lines that are visible, not those that exist; hidden lines stay in the list returned
// by series().
int shownSeries(const TFrmView &w)
{
    int shown = 0;
    for (const QLineSeries *s : w.series())
        shown += s->isVisible() ? 1 : 0;
    return shown;
}

// A click on the box itself, as a person would aim.
void tick(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(7, box->height() / 2));
}

// Setting the index from code does not emit activated(), which Qt reserves for a choice by the
// user. Without the explicit signal a window that reacts to it would keep its old chart.
void choose(QComboBox *box, int index)
{
    box->setCurrentIndex(index);
    emit box->activated(index);
}

} // namespace

class TestView : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Shared by the tests but rebuilt in init(), so changes made by one test do not reach the
    // next.
    TNetworkModel model;

private slots:
    // Qt Test calls this before each test function.
    void init()
    {
        QVERIFY(dir.isValid());
        // This removes the day files an earlier test left behind; checksReact() relies on 7
        // February having none.
        QDir(dir.path()).removeRecursively();
        QVERIFY(hv::test::buildModel(model, dir.path(), hv::test::twoGroups(), Today));
        // Today's file: store A 3 of 12 at 09:30.
        QVERIFY(hv::test::writeFile(DayFilePath(dir.path(), Today),
                                    hv::test::answeredLine("127.0.0.1", {9}) +
                                        hv::test::answeredLine("127.0.0.2", {9}) +
                                        hv::test::answeredLine("127.0.0.3", {9, 10})));
        // The indices are month from 0, day with 0 for the month as a whole, and line in the order
        // of the chart. This is 7 February for 가게A, and the next line sets January's own value for
        // 본점.
        model.YearTable.at(1, 7, 2) = 0.5;
        model.YearTable.at(0, 0, 0) = 0.2;
    }

    // Opens on today's day chart with one line per group and store.
    void opensOnToday()
    {
        TFrmView w(model, dir.path());
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("가동 현황 도표"));
        QCOMPARE(w.size(), QSize(1060, 660));
        QCOMPARE(w.CbMonth->currentText(), QStringLiteral("02월"));
        QCOMPARE(w.CbMonth->itemText(0), QStringLiteral("2024년"));
        QCOMPARE(w.CbDay->currentText(), QStringLiteral("10일"));
        // The first entry stands for the whole month and is followed by 29 days, so an index
        // equals its day.
        QCOMPARE(w.CbDay->count(), 30);
        QCOMPARE(w.chart()->title(), QStringLiteral("<b>2024년 2월 10일 PC 가동률</b>"));
        QCOMPARE(w.categoryAxis()->titleText(), QStringLiteral("시간"));
        // A slot is drawn at the middle of its hour, so 24 slots run from 0.5 to 23.5.
        QCOMPARE(w.categoryAxis()->min(), 0.5);
        QCOMPARE(w.categoryAxis()->max(), 23.5);
        QCOMPARE(w.valueAxis()->titleText(), QStringLiteral("가동률(%)"));
        QCOMPARE(w.valueAxis()->max(), 100.0);

        // Two groups and three stores; the total of the network has no line of its own.
        QCOMPARE(w.series().size(), 5);
        QCOMPARE(w.ChkListBox->count(), 5);
        QStringList names;
        for (const QLineSeries *s : w.series())
            names << s->name();
        QCOMPARE(names, (QStringList{"본점", "지점", "가게A", "가게B", "가게C"}));
        QCOMPARE(w.ChkListBox->item(2)->text(), QStringLiteral("가게A"));
        QCOMPARE(w.series()[2]->objectName(), QStringLiteral("Series3"));
        // Groups are drawn with a thick line and stores with a thin one, which tells them apart
        // beside the colour.
        QCOMPARE(w.series()[0]->pen().width(), 3);
        QCOMPARE(w.series()[2]->pen().width(), 1);
        QCOMPARE(w.series()[1]->pen().color(), QColor(255, 162, 68));
        QCOMPARE(w.series()[2]->count(), 24);
        // Slot 9 lies at 9.5, and 3 of 12 addresses are 25 per cent.
        QCOMPARE(w.series()[2]->at(9), QPointF(9.5, 25));
        QCOMPARE(w.series()[0]->at(9).y(), 20.0); // group 1: 3 of 15
    }

    // ChkMax scales to the largest value; hiding through ChkAll or an item lasts until the next chart.
    void checksReact()
    {
        TFrmView w(model, dir.path());
        w.show();
        tick(w.ChkMax);
        QVERIFY(w.ChkMax->isChecked());
        // The largest value is store A's 25 per cent at 09:30; group 1 reaches only 20 because its
        // 15 addresses include another store's.
        QCOMPARE(w.valueAxis()->max(), 25.0);
        tick(w.ChkMax);
        QCOMPARE(w.valueAxis()->max(), 100.0);

        tick(w.ChkAll);
        QVERIFY(!w.ChkAll->isChecked());
        QCOMPARE(shownSeries(w), 0);
        QCOMPARE(w.ChkListBox->item(0)->checkState(), Qt::Unchecked);
        tick(w.ChkAll);
        QCOMPARE(shownSeries(w), 5);

        w.ChkListBox->item(3)->setCheckState(Qt::Unchecked);
        QCOMPARE(shownSeries(w), 4);
        QVERIFY(!w.series()[3]->isVisible());
        // Switched on again just before the day changes, so that the check further down can see it
        // being reset.
        tick(w.ChkMax);

        choose(w.CbDay, 7); // another day: every line back, ChkMax off
        QCOMPARE(shownSeries(w), 5);
        QCOMPARE(w.ChkListBox->item(3)->checkState(), Qt::Checked);
        QVERIFY(!w.ChkMax->isChecked());
        QVERIFY(w.ChkAll->isChecked());
        // No day file for 7 February: empty, the axis stays at 100.
        QCOMPARE(w.chart()->title(), QStringLiteral("<b>2024년 2월 7일 PC 가동률</b>"));
        // A day without a file keeps its line, but with no points, and does not draw a line of
        // zeros.
        QCOMPARE(w.series()[2]->count(), 0);
        QCOMPARE(w.valueAxis()->max(), 100.0);
    }

    void monthAndYearCharts()
    {
        TFrmView w(model, dir.path());
        w.show();
        choose(w.CbDay, 0);
        QCOMPARE(w.chart()->title(), QStringLiteral("<b>2024년 2월 PC 가동률</b>"));
        QCOMPARE(w.categoryAxis()->titleText(), QStringLiteral("일"));
        QCOMPARE(w.categoryAxis()->max(), 29.0);
        QCOMPARE(w.series()[2]->count(), 29);
        // Points count from 0 and days from 1, so point 6 is the seventh; 0.5 in the table becomes
        // 50 per cent.
        QCOMPARE(w.series()[2]->at(6), QPointF(7, 50));

        choose(w.CbMonth, 0);
        // A year has no day to choose, so the day list is locked and set back to its first entry.
        QVERIFY(!w.CbDay->isEnabled());
        QCOMPARE(w.CbDay->currentIndex(), 0);
        QCOMPARE(w.chart()->title(), QStringLiteral("<b>2024년 PC 가동률<br></b>"));
        QCOMPARE(w.categoryAxis()->titleText(), QStringLiteral("월"));
        QCOMPARE(w.categoryAxis()->min(), 1.0);
        QCOMPARE(w.categoryAxis()->max(), 12.0);
        QCOMPARE(w.series()[0]->count(), 12);
        QCOMPARE(w.series()[0]->at(0).y(), 20.0);
        // Months without data are drawn as zero, so the line always has its twelve points.
        QCOMPARE(w.series()[0]->at(3).y(), 0.0); // April holds no data

        choose(w.CbMonth, 3);
        QVERIFY(w.CbDay->isEnabled());
        // One entry for the whole month plus 31 days. Coming back from the year opens the month
        // chart, not a day.
        QCOMPARE(w.CbDay->count(), 32);
        QCOMPARE(w.chart()->title(), QStringLiteral("<b>2024년 3월 PC 가동률</b>"));
    }

    // At the designed size the month chart labels its days without cutting them, and the
    // "최대값으로" axis reads as short percentages however small the largest value.
    void labelsReadWhole()
    {
        // Set before the window is made. The value gives a maximum with many decimals, which would
        // make long axis labels if it were printed in full.
        model.YearTable.at(2, 7, 2) = 0.0416667; // 4.16667 per cent on 7 March
        TFrmView w(model, dir.path());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        choose(w.CbMonth, 3); // March: 31 days
        tick(w.ChkMax);
        QCOMPARE(w.valueAxis()->max(), 4.16667);
        // The new axis range is laid out through events, so they are handled before positions are
        // read from the scene.
        QCoreApplication::processEvents();
        const QRectF plot = w.chart()->plotArea();
        QStringList days, values;
        for (QGraphicsItem *item : w.chart()->scene()->items()) {
            auto *text = dynamic_cast<QGraphicsTextItem *>(item);
            // The title of the value axis also stands left of the plot and would otherwise be
            // taken for one of its labels.
            if (!text || !text->isVisible() || text->toPlainText().isEmpty() ||
                text->toPlainText() == w.valueAxis()->titleText())
                continue;
            const QPointF at = text->sceneBoundingRect().center();
            // Labels are told apart by position alone. The band of 30 below the plot leaves out
            // text further down, such as the axis title, which would fail the digits-only check.
            if (at.y() > plot.bottom() && at.y() < plot.bottom() + 30)
                days << text->toPlainText();
            else if (at.x() < plot.left() && at.y() >= plot.top() - 10 && at.y() <= plot.bottom() + 10)
                values << text->toPlainText();
        }
        QVERIFY2(days.contains(QStringLiteral("1")) && days.contains(QStringLiteral("31")),
                 qPrintable(days.join(',')));
        for (const QString &day : days)
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d+$")).match(day).hasMatch(),
                     qPrintable(days.join(',')));
        // Without a minimum the loop below would pass on an empty list.
        QVERIFY(values.size() >= 3);
        // A whole number or one decimal is accepted: "4.2" passes, "4.16667" and a label cut with
        // dots do not.
        for (const QString &value : values)
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d+(\\.\\d)?$")).match(value).hasMatch(),
                     qPrintable(values.join(',')));
    }

    // Twelve groups and stores: the eleventh and twelfth lines take doubled base colours.
    void paletteWrapsAfterTen()
    {
        // Six groups with one store each give twelve lines, two more than there are base colours.
        QList<hv::test::GroupSpec> groups;
        for (int g = 0; g < 6; ++g)
            groups.append({QStringLiteral("G%1").arg(g),
                           {{QStringLiteral("S%1").arg(g), QStringLiteral("127.0.%1.1").arg(g),
                             QStringLiteral("127.0.%1.2").arg(g)}}});
        QVERIFY(hv::test::buildModel(model, dir.path(), groups, Today));
        TFrmView w(model, dir.path());
        w.show();
        QCOMPARE(w.series().size(), 12);
        QCOMPARE(w.series()[10]->pen().color(), QColor(254, 170, 170));
        // Each channel is doubled and wraps at 256. From the second colour (255, 162, 68) come 510
        // - 256 = 254, 324 - 256 = 68 and 136.
        QCOMPARE(w.series()[11]->pen().color(), QColor(254, 68, 136));
    }

    void titleButtonsAndClose()
    {
        TFrmView w(model, dir.path());
        w.show();
        QVERIFY(w.BtnResize && w.BtnMini);
        QCOMPARE(w.BtnResize->x(), w.width() - 34);
        QCOMPARE(w.BtnMini->x(), w.width() - 47);
        QCOMPARE(w.BtnResize->toolTip(), QStringLiteral("최대화"));
        QTest::mouseClick(w.BtnResize, Qt::LeftButton);
        // The window system may change the state with a delay, so the check is repeated until it
        // holds or times out.
        QTRY_VERIFY(w.isMaximized());
        // Tooltip and image describe what the next click will do, so they change with the window
        // state.
        QCOMPARE(w.BtnResize->toolTip(), QStringLiteral("원래 화면크기로"));
        QCOMPARE(w.BtnResize->imageName(), QStringLiteral("IMAGE_NORMAL"));
        QTest::mouseClick(w.BtnResize, Qt::LeftButton);
        QTRY_VERIFY(!w.isMaximized());
        QCOMPARE(w.BtnResize->imageName(), QStringLiteral("IMAGE_MAXMIZE"));
        // The key goes to a check box, which has no use for it and passes it on to the dialog;
        // Escape thus closes the window wherever the focus is among such controls.
        QTest::keyClick(w.ChkMax, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Rejected));
    }
};

// Widgets and charts need a full QApplication, unlike the tests that run without a window.
QTEST_MAIN(TestView)
#include "test_view.moc"
