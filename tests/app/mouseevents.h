#pragma once
// Mouse events sent straight to a widget, with the buttons held, as a drag delivers them.

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace hv::test {

inline void sendMouse(QWidget *w, QEvent::Type type, QPoint local, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

inline void sendMouseMove(QWidget *w, QPoint local, Qt::MouseButtons buttons = Qt::NoButton)
{
    sendMouse(w, QEvent::MouseMove, local, Qt::NoButton, buttons);
}

} // namespace hv::test
