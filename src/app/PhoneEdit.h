#pragma once
// Single-line edit for telephone numbers: only digits and control keys can be typed, and the text
// is re-formatted with FormatPhoneNumber after every change, the caret kept at the end.

#include "app/phoneformat.h"

#include <QLineEdit>

namespace hv {

class TPhoneEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TPhoneEdit(QWidget *parent = nullptr);
    ~TPhoneEdit() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void EditChange();

    QMetaObject::Connection FChangeHandler;
};

} // namespace hv
