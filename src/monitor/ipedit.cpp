#include "monitor/ipedit.h"

#include "app/frame.h"

#include <QApplication>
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
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(0);
    auto *validator = new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9]")), this);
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
        parts << (field->text().isEmpty() ? QStringLiteral("0") : field->text());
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
        FFields[index + 1]->setFocus();
        FFields[index + 1]->selectAll();
    }
}

bool TIpEdit::eventFilter(QObject *watched, QEvent *event)
{
    const int index = int(std::find(FFields.begin(), FFields.end(), watched) - FFields.begin());
    if (index >= 4)
        return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        showFocus(true);
        break;
    case QEvent::FocusOut:
        showFocus(isAncestorOf(QApplication::focusWidget()));
        break;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        QLineEdit *field = FFields[index];
        if (key->text() == QStringLiteral(".") && index < 3) {
            if (!field->text().isEmpty()) {
                FFields[index + 1]->setFocus();
                FFields[index + 1]->selectAll();
            }
            return true;
        }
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
