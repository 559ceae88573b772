#pragma once
// Modal questions and notices go through here, so tests can answer them without a dialog.

#include <QMessageBox>
#include <QString>

namespace hv {

// Centres a dialog on the window of its owner when it is shown, whatever the system chose.
void PlaceOnOwner(QWidget *box, QWidget *owner);

class MessageBox {
public:
    using Button = QMessageBox::StandardButton;
    using Buttons = QMessageBox::StandardButtons;

    // Shows a modal box and returns the pressed button. The caption is the window's caption.
    static Button ask(QWidget *parent, const QString &text, const QString &caption,
                      Buttons buttons = QMessageBox::Yes | QMessageBox::No,
                      QMessageBox::Icon icon = QMessageBox::Question);
    static Button information(QWidget *parent, const QString &text, const QString &caption);
    static Button warning(QWidget *parent, const QString &text, const QString &caption);
    static Button critical(QWidget *parent, const QString &text, const QString &caption);
    // A notice that needs no answer and blocks nothing: shown without a modal loop, so whatever
    // runs on goes on (tests see it as a shown box with Ok).
    static void notify(QWidget *parent, const QString &text, const QString &caption,
                       QMessageBox::Icon icon = QMessageBox::Information);

    // --- for tests ---
    // Queues the answer of the next box; while answers are queued no dialog is shown.
    static void setNextAnswer(Button button);
    static int pendingAnswers();
    // Without queued answers, boxes are answered at once instead of shown: with Cancel, No or Ok,
    // whichever the box has first in that order.
    static void setNeverShow(bool on);
    // The boxes asked for since the last reset (shown or answered).
    static int shownCount();
    static QString lastText();
    static QString lastCaption();
    static QMessageBox::Icon lastIcon();
    static Buttons lastButtons();
    static void reset(); // forgets answers and the record
};

} // namespace hv
