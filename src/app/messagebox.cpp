#include "app/messagebox.h"

#include <QQueue>

namespace hv {
namespace {

struct Record {
    QQueue<MessageBox::Button> answers;
    bool neverShow = false;
    int shown = 0;
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    MessageBox::Buttons buttons;
};

Record &record()
{
    static Record r;
    return r;
}

MessageBox::Button fallbackAnswer(MessageBox::Buttons buttons)
{
    for (MessageBox::Button b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok})
        if (buttons & b)
            return b;
    return QMessageBox::NoButton;
}

} // namespace

MessageBox::Button MessageBox::ask(QWidget *parent, const QString &text, const QString &caption,
                                   Buttons buttons, QMessageBox::Icon icon)
{
    Record &r = record();
    ++r.shown;
    r.text = text;
    r.caption = caption;
    r.icon = icon;
    r.buttons = buttons;
    if (!r.answers.isEmpty())
        return r.answers.dequeue();
    if (r.neverShow)
        return fallbackAnswer(buttons);
    QMessageBox box(icon, caption, text, buttons, parent);
    return static_cast<Button>(box.exec());
}

MessageBox::Button MessageBox::information(QWidget *parent, const QString &text, const QString &caption)
{
    return ask(parent, text, caption, QMessageBox::Ok, QMessageBox::Information);
}

MessageBox::Button MessageBox::warning(QWidget *parent, const QString &text, const QString &caption)
{
    return ask(parent, text, caption, QMessageBox::Ok, QMessageBox::Warning);
}

MessageBox::Button MessageBox::critical(QWidget *parent, const QString &text, const QString &caption)
{
    return ask(parent, text, caption, QMessageBox::Ok, QMessageBox::Critical);
}

void MessageBox::setNextAnswer(Button button)
{
    record().answers.enqueue(button);
}
int MessageBox::pendingAnswers()
{
    return int(record().answers.size());
}
void MessageBox::setNeverShow(bool on)
{
    record().neverShow = on;
}
int MessageBox::shownCount()
{
    return record().shown;
}
QString MessageBox::lastText()
{
    return record().text;
}
QString MessageBox::lastCaption()
{
    return record().caption;
}
QMessageBox::Icon MessageBox::lastIcon()
{
    return record().icon;
}
MessageBox::Buttons MessageBox::lastButtons()
{
    return record().buttons;
}

void MessageBox::reset()
{
    const bool neverShow = record().neverShow;
    record() = Record();
    record().neverShow = neverShow;
}

} // namespace hv
