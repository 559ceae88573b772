/*
 * Shows message boxes, or answers them without a dialog, and keeps a record of the latest request.
 * A request first fills the shared record, then takes a queued answer if there is one, then obeys
 * neverShow, and only then builds a real box. ask blocks until a button is pressed, while notify
 * leaves its box open and returns. Real boxes get an event filter that centres them on their
 * owner's window.
 */
#include "app/messagebox.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QQueue>
#include <QScreen>

namespace hv {
namespace {

// One record serves every caller. The text, caption, icon and buttons describe the latest request
// only, while shown keeps counting until reset.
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
    // The order decides: Yes with No gives No, Ok with Cancel gives Cancel. A box with none of the
    // three gives NoButton.
    for (MessageBox::Button b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok})
        if (buttons & b)
            return b;
    return QMessageBox::NoButton;
}

// Centres a box on its owner once the window manager has framed it (before, the frame's size is
// not known, and the system may place it elsewhere).
class TCentreOnOwner : public QObject {
public:
    // The box is the filter's parent, so the filter is deleted with it. Taking owner->window()
    // centres on the whole window even when the owner is a small child widget.
    TCentreOnOwner(QWidget *box, QWidget *owner) : QObject(box), FBox(box), FOwner(owner->window())
    {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            FBox->adjustSize();
            centre();
        } else if (event->type() == QEvent::Move && !FDone) {
            // Set before centre(), because centre() may move the box and the resulting Move event
            // comes back through this filter.
            FDone = true; // the first move is the window manager's placement: put it right once
            centre();
        }
        // False lets the box handle the event itself as well.
        return false;
    }

private:
    void centre()
    {
        // The QPointer turns null if the owner is destroyed while the box is open; the box then
        // stays where it is.
        if (!FOwner || !FOwner->isVisible())
            return;
        const QRect frame = FBox->frameGeometry();
        QPoint at = FOwner->frameGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2);
        if (QScreen *screen = FOwner->screen()) {
            const QRect area = screen->availableGeometry();
            // Keeps the frame on the screen: with an area from 0 to 1919 and a frame 400 wide, x
            // stays within 0 to 1519. For a frame wider than the area, qMax lifts the upper bound
            // to the left edge, since qBound needs its bounds in order.
            at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - frame.width())));
            at.setY(qBound(area.top(), at.y(), qMax(area.top(), area.bottom() - frame.height())));
        }
        if (at != FBox->pos())
            FBox->move(at);
    }
    QWidget *FBox;
    QPointer<QWidget> FOwner;
    bool FDone = false;
};

} // namespace

void PlaceOnOwner(QWidget *box, QWidget *owner)
{
    if (box && owner)
        new TCentreOnOwner(box, owner);
}

MessageBox::Button MessageBox::ask(QWidget *parent, const QString &text, const QString &caption,
                                   Buttons buttons, QMessageBox::Icon icon)
{
    Record &r = record();
    ++r.shown;
    r.text = text;
    r.caption = caption;
    r.icon = icon;
    r.buttons = buttons;
    // Queued answers win over neverShow and are returned as they are, without a check that the box
    // offers that button.
    if (!r.answers.isEmpty())
        return r.answers.dequeue();
    if (r.neverShow)
        return fallbackAnswer(buttons);
    QMessageBox box(icon, caption, text, buttons, parent);
    // Above every window of the program, the always-on-top progress window included, so the
    // question can be read and answered while long work shows its progress.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // The filter must be in place before exec(), which shows the box and so sends the Show event.
    PlaceOnOwner(&box, parent);
    return static_cast<Button>(box.exec());
}

void MessageBox::notify(QWidget *parent, const QString &text, const QString &caption, QMessageBox::Icon icon)
{
    Record &r = record();
    ++r.shown;
    r.text = text;
    r.caption = caption;
    r.icon = icon;
    r.buttons = QMessageBox::Ok;
    // A notice uses up one queued answer although it returns nothing, so a test has to count
    // notices when it queues answers for later questions.
    if (!r.answers.isEmpty()) {
        r.answers.dequeue();
        return;
    }
    if (r.neverShow)
        return;
    // On the heap, because the box outlives this call; WA_DeleteOnClose frees it when it is
    // closed.
    auto *box = new QMessageBox(icon, caption, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    PlaceOnOwner(box, parent);
    box->show();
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
    // neverShow is a mode rather than part of the record, so it survives the reset.
    const bool neverShow = record().neverShow;
    record() = Record();
    record().neverShow = neverShow;
}

} // namespace hv
