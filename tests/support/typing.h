#pragma once
// Typing as a person would: one key at a time, Return for a line break, and characters beyond
// ASCII as the text of an otherwise unknown key, as an input method hands them over.

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace hv::test {

// Into `target`, or into whatever has the focus at each key when it is null.
inline void typeText(QWidget *target, const QString &text)
{
    for (QChar c : text) {
        QWidget *widget = target ? target : QApplication::focusWidget();
        if (c == u'\n')
            QTest::keyClick(widget, Qt::Key_Return);
        else if (c.unicode() < 128)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace hv::test
