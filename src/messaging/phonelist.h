#pragma once
// TFrmList: the numbers one message was sent to together; one is picked to become a recipient.

#include "messaging/pickwindow.h"

#include "addressbook/records.h"

class QTableWidget;

namespace hv::messaging {

class TFrmList : public TPickWindow {
    Q_OBJECT
public:
    TFrmList(const QStringList &numbers, const addressbook::TPersonList &persons, QWidget *parent = nullptr);

protected:
    void FormShow() override;

private:
    QStringList FNumbers;
    QTableWidget *HygData = nullptr;
};

// Shows the numbers of a number list file at (x, y) of the screen; the chosen number in display
// form, or empty.
QString ShowNumberList(QWidget *owner, const QString &file, int x, int y,
                       const addressbook::TPersonList &persons);

} // namespace hv::messaging
