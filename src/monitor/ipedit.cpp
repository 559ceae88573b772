/*
 * Joins four line edits into one address box. Keys reach the event filter before the field, which
 * handles dots, whole-address pastes and moves between fields; what it lets through the field
 * edits itself, and fieldEdited may then move the focus on. FSkippedTo links the two, carrying an
 * automatic move over to the next key press.
 */
#include "monitor/ipedit.h"

#include "app/frame.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <algorithm>

namespace hv::monitor {

TIpEdit::TIpEdit(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    // The frame paints itself in the Base role, so the colour set by showFocus also fills the gaps
    // around the fields.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(0);
    auto *validator = new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("0*(25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])")), this);
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            layout->addWidget(new QLabel(QStringLiteral("."), this));
        auto *field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("Field%1").arg(i + 1));
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(3);
        field->setValidator(validator);
        field->installEventFilter(this);
        // textChanged fires for setText as well as typing, hence the FSetting check; textEdited
        // fires for user edits only, so filling the fields from code never moves the focus.
        connect(field, &QLineEdit::textChanged, this, [this](const QString &) {
            if (!FSetting)
                emit textChanged(text());
        });
        connect(field, &QLineEdit::textEdited, this,
                [this, i](const QString &value) { fieldEdited(i, value); });
        layout->addWidget(field, 1);
        FFields[i] = field;
    }
    setFocusProxy(FFields[0]);
    showFocus(false);
}

QString TIpEdit::text() const
{
    QStringList parts;
    for (const QLineEdit *field : FFields)
        parts << QString::number(field->text().toInt()); // blank reads 0, and "001" reads 1
    return parts.join(u'.');
}

void TIpEdit::setText(const QString &address)
{
    const QString before = text();
    const bool wasBlank = isBlank();
    FSetting = true;
    const QStringList parts = address.trimmed().isEmpty() ? QStringList() : address.split(u'.');
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int number = i < parts.size() ? parts[i].trimmed().toInt(&ok, 10) : -1;
        // Each part stands alone: "10.x.300" leaves "10" and three empty fields, and "010" becomes
        // "10".
        FFields[i]->setText(ok && number >= 0 && number <= 255 ? QString::number(number) : QString());
    }
    FSetting = false;
    if (text() != before || isBlank() != wasBlank)
        emit textChanged(text());
}

bool TIpEdit::isBlank() const
{
    for (const QLineEdit *field : FFields)
        if (!field->text().isEmpty())
            return false;
    return true;
}

void TIpEdit::fieldEdited(int index, const QString &value)
{
    // A full field moves on to the next one, as typing an address expects.
    if (value.size() == 3 && index < 3 && FFields[index]->cursorPosition() == 3) {
        moveTo(index + 1);
        // The mark survives the FocusIn this move causes, because a plain setFocus() carries
        // OtherFocusReason.
        FSkippedTo = index + 1;
    }
}

void TIpEdit::moveTo(int index)
{
    FFields[index]->setFocus();
    // With the old number selected, the next digit replaces it.
    FFields[index]->selectAll();
}

bool TIpEdit::pasteAddress(const QString &text)
{
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() != 4)
        return false;
    // All four parts are checked before setText, which would blank the bad ones; a refused paste
    // leaves the fields untouched.
    for (const QString &part : parts) {
        bool ok = false;
        const int number = part.trimmed().toInt(&ok, 10);
        if (!ok || number < 0 || number > 255)
            return false;
    }
    setText(text.trimmed());
    FFields[3]->setFocus();
    FFields[3]->end(false);
    return true;
}

bool TIpEdit::eventFilter(QObject *watched, QEvent *event)
{
    const int index = int(std::find(FFields.begin(), FFields.end(), watched) - FFields.begin());
    if (index >= 4)
        return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        showFocus(true);
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::OtherFocusReason)
            FSkippedTo = -1; // the user went to a field by hand
        break;
    case QEvent::FocusOut:
        // The new focus widget is already set when FocusOut arrives, so moving between two fields
        // keeps the focus colour.
        showFocus(isAncestorOf(QApplication::focusWidget()));
        break;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        QLineEdit *field = FFields[index];
        // The mark counts for one key press. Typing "192." moves on at the 2, and the dot is then
        // swallowed instead of skipping a second field that already holds a number.
        const bool skipped = FSkippedTo == index;
        FSkippedTo = -1;
        if (key->matches(QKeySequence::Paste) && pasteAddress(QGuiApplication::clipboard()->text()))
            return true;
        if (key->text() == QStringLiteral(".")) {
            // The dot ends the field; after the move a full field made, it has nothing more to do.
            if (index < 3 && !skipped && !field->text().isEmpty())
                moveTo(index + 1);
            return true;
        }
        const bool digit = key->text().size() == 1 && key->text().front().isDigit();
        if (digit && index < 3 && field->text().size() == 3 && field->cursorPosition() == 3 &&
            !field->hasSelectedText()) {
            // A digit typed into a full field starts the next one.
            moveTo(index + 1);
            // The digit passes through this filter again for the next field; the selection made by
            // moveTo stops a full field there from handing it on further.
            QCoreApplication::sendEvent(FFields[index + 1], event);
            return true;
        }
        // Backspace at the start of a field only steps back to the end of the previous one; it
        // deletes nothing until pressed again.
        if (key->key() == Qt::Key_Backspace && index > 0 && field->cursorPosition() == 0 &&
            !field->hasSelectedText()) {
            FFields[index - 1]->setFocus();
            FFields[index - 1]->end(false);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

void TIpEdit::showFocus(bool focused)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, focused ? ColorFromNumber(FocusColourNumber) : QColor(Qt::white));
    setPalette(p);
}

} // namespace hv::monitor
