#pragma once
// TFrmSent: the sender numbers used before (sent.dat) and the two number settings; one is picked
// as the sender number, and entries can be deleted from the list.

#include "messaging/pickwindow.h"

#include "app/data.h"

class QPushButton;
class QTableWidget;

namespace hv::messaging {

class TFrmSent : public TPickWindow {
    Q_OBJECT
public:
    // Loads the list; the first entry equal to `preselect` (digits) becomes the current row.
    TFrmSent(const QString &programFolder, const QString &preselect, const TSettings &settings = Settings(),
             QWidget *parent = nullptr);

    QStringList Numbers() const { return FNumbers; }
    void BtnDelClick();

protected:
    void FormShow() override;

private:
    void FillGrid();

    QString FProgramFolder;
    QStringList FNumbers;
    QString FLoadError; // the list could not be read: it is shown, never saved

    QTableWidget *HygData = nullptr;
    QPushButton *BtnDel = nullptr;
};

} // namespace hv::messaging
