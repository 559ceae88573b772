#include "app/PhoneEdit.h"

#include <QKeyEvent>

namespace hv {
namespace {

// Printable ASCII other than the digits; control keys, the space and non-ASCII input pass.
bool isRefusedCharacter(const QString &text)
{
    if (text.size() != 1)
        return false;
    const char16_t code = text[0].unicode();
    return (code >= 33 && code <= 47) || (code >= 58 && code <= 126);
}

} // namespace

TPhoneEdit::TPhoneEdit(QWidget *parent) : QLineEdit(parent)
{
    FChangeHandler = connect(this, &QLineEdit::textChanged, this, &TPhoneEdit::EditChange);
}

TPhoneEdit::~TPhoneEdit()
{
    disconnect(FChangeHandler);
}

void TPhoneEdit::keyPressEvent(QKeyEvent *event)
{
    // Shortcuts such as Ctrl+V carry a letter as their text and must still reach the edit.
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
    if (!shortcut && isRefusedCharacter(event->text())) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TPhoneEdit::EditChange()
{
    disconnect(FChangeHandler); // the assignment below must not come back here
    const QString formatted = FormatPhoneNumber(text());
    if (formatted != text())
        setText(formatted);
    FChangeHandler = connect(this, &QLineEdit::textChanged, this, &TPhoneEdit::EditChange);
    setCursorPosition(static_cast<int>(text().size()));
}

} // namespace hv
