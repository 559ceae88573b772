#pragma once
// TFrmView ("가동 현황 도표"): line charts of the utilisation of every group and store over the
// months of the shown year, the days of a month or the hours of a day.

#include "app/frame.h"
#include "monitor/chartdata.h"

#include <QList>

class QCheckBox;
class QChart;
class QChartView;
class QComboBox;
class QLineSeries;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QValueAxis;

namespace hv::monitor {

class TNetworkModel;

class TFrmView final : public hv::TFrameWindow {
    Q_OBJECT
public:
    TFrmView(const TNetworkModel &model, const QString &programFolder, QWidget *parent = nullptr);
    ~TFrmView() override;

    QComboBox *CbMonth = nullptr;
    QComboBox *CbDay = nullptr;
    QCheckBox *ChkMax = nullptr;
    QChartView *Graph = nullptr;
    QCheckBox *ChkAll = nullptr;
    QListWidget *ChkListBox = nullptr;
    QPushButton *BtnOk = nullptr;
    TTitleButton *BtnResize = nullptr;
    TTitleButton *BtnMini = nullptr;

    QChart *chart() const { return FChart; }
    const QList<QLineSeries *> &series() const { return FSeries; }
    QValueAxis *valueAxis() const { return FAxisY; }
    QValueAxis *categoryAxis() const { return FAxisX; }

    void FormShow() override;
    void CbMonthChange();
    void CbDayChange();
    void ChkMaxClick();
    void ChkListBoxClickCheck();
    void ChkAllClick();
    void BtnResizeClick();
    void BtnMiniClick();
    void FormResize();
    // The model's figures changed (a check ended): draw the chosen chart again.
    void Refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override; // ImgBackDblClick
    void BtnMaximizeClick() override { BtnResizeClick(); }
    void BtnMinimizeClick() override { BtnMiniClick(); }
    void PlaceTitleButtons() override;

private:
    void beginRedraw();
    void draw(TChartData data);
    void setAllShown(bool shown);
    void setValueAxisMax(double max);
    // The category axis labels as many whole days, hours or months as fit their place.
    void fitCategoryLabels();

    const TNetworkModel &FModel;
    QString FProgramFolder;
    TSeriesPalette FPalette;
    TChartData FData;

    QChart *FChart = nullptr;
    QValueAxis *FAxisX = nullptr;
    QValueAxis *FAxisY = nullptr;
    QList<QLineSeries *> FSeries;
};

} // namespace hv::monitor
