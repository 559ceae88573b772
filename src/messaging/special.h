#pragma once
// TFrmSpecial: the table of special characters that can be put into a message.

#include "messaging/pickwindow.h"

class QTableWidget;

namespace hv::messaging {

class TFrmSpecial : public TPickWindow {
    Q_OBJECT
public:
    static constexpr int Rows = 4;
    static constexpr int Columns = 11;
    // The 44 characters row by row.
    static QString Characters();

    explicit TFrmSpecial(QWidget *parent = nullptr);

protected:
    void FormShow() override;

private:
    QTableWidget *HygMark = nullptr;
};

} // namespace hv::messaging
