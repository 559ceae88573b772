/*
 * Shows a splash window that reveals a picture over a capture of the screen behind it, then
 * removes it with a second effect. TTransitionView::Execute counts the percentage up and emits
 * progress at 100; TSplashForm answers inside that signal by choosing another style and switching
 * to reverse, so the same loop counts back to 0. PaintTransition draws a frame from style and
 * percentage alone, which lets both directions share it. The waits run local event loops, so
 * ShowSplash blocks its caller while events are still handled.
 */
#include "app/splash.h"

#include "app/resources.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace hv {
namespace {

// Values run from 0 without gaps because StyleEnd serves as the count for the random choice and
// the modulo. A new style goes before StyleEnd and needs a case in PaintTransition, or it is drawn
// as a fade.
enum Style {
    Fade,
    WipeRight,
    WipeLeft,
    WipeDown,
    WipeUp,
    SlideFromLeft,
    SlideFromTop,
    BlindsHorizontal,
    BlindsVertical,
    Iris,
    BoxOut,
    Dissolve,
    Diagonal,
    StyleEnd
};

void pause(int ms)
{
    // Without a delay, pending events still get one pass, so the window system is served between
    // frames.
    if (ms <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Blocks of the dissolve in a fixed scattered order.
const std::vector<int> &dissolveOrder(int count)
{
    static std::vector<int> order;
    if (int(order.size()) != count) {
        order.resize(count);
        std::iota(order.begin(), order.end(), 0);
        // The order must be the same in every frame, or blocks already shown would vanish again,
        // so the swap partner comes from a formula instead of a random number. It always lies in
        // 0..i: for i = 159, (159 × 7919 + 13) % 160 = 94. Swapping keeps each block number
        // exactly once.
        for (int i = count - 1; i > 0; --i)
            std::swap(order[i], order[(i * 7919 + 13) % (i + 1)]);
    }
    return order;
}

} // namespace

TTransitionView::TTransitionView(QWidget *parent) : QWidget(parent)
{
    // Qt then skips clearing the widget before painting, so PaintTransition has to cover the whole
    // area. A background pixmap is drawn unscaled and must therefore be as large as the view.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int TTransitionView::StyleCount()
{
    return StyleEnd;
}

void TTransitionView::PaintTransition(QPainter &painter, const QRect &area, const QPixmap &background,
                                      const QPixmap &picture, int style, int percent)
{
    if (!background.isNull())
        painter.drawPixmap(area.topLeft(), background);
    else
        painter.fillRect(area, QColor(240, 240, 240));
    if (picture.isNull() || percent <= 0)
        return;
    const QRect pic(area.left() + (area.width() - picture.width()) / 2,
                    area.top() + (area.height() - picture.height()) / 2, picture.width(), picture.height());
    if (percent >= 100) {
        painter.drawPixmap(pic.topLeft(), picture);
        return;
    }
    const double t = percent / 100.0;
    const int w = pic.width(), h = pic.height();
    // Clip and opacity must not leak into the caller's painter. The two slide cases return early
    // and so restore it themselves.
    painter.save();
    switch (style) {
    case WipeRight:
        painter.setClipRect(QRect(pic.left(), pic.top(), int(w * t), h));
        break;
    case WipeLeft:
        // QRect::right() is left + width - 1, hence the + 1. With w = 200 and t = 0.25 the strip
        // is 50 wide and starts at left + 150.
        painter.setClipRect(QRect(pic.right() + 1 - int(w * t), pic.top(), int(w * t), h));
        break;
    case WipeDown:
        painter.setClipRect(QRect(pic.left(), pic.top(), w, int(h * t)));
        break;
    case WipeUp:
        painter.setClipRect(QRect(pic.left(), pic.bottom() + 1 - int(h * t), w, int(h * t)));
        break;
    case SlideFromLeft:
        // The clip stays on the final place while the picture moves into it: at 25 % of a width of
        // 200 it is drawn 150 to the left.
        painter.setClipRect(pic);
        painter.drawPixmap(pic.topLeft() - QPoint(int(w * (1 - t)), 0), picture);
        painter.restore();
        return;
    case SlideFromTop:
        painter.setClipRect(pic);
        painter.drawPixmap(pic.topLeft() - QPoint(0, int(h * (1 - t))), picture);
        painter.restore();
        return;
    case BlindsHorizontal: {
        QRegion region;
        // At least 1, since a picture under 10 pixels high would otherwise give a step of 0 and an
        // endless loop. A height of 255 gives bands of 25 and an eleventh, partial one at the
        // bottom.
        const int band = qMax(1, h / 10);
        for (int y = 0; y < h; y += band)
            region += QRect(pic.left(), pic.top() + y, w, int(band * t));
        painter.setClipRegion(region);
        break;
    }
    case BlindsVertical: {
        QRegion region;
        const int band = qMax(1, w / 12);
        for (int x = 0; x < w; x += band)
            region += QRect(pic.left() + x, pic.top(), int(band * t), h);
        painter.setClipRegion(region);
        break;
    }
    case Iris: {
        // Half the diagonal is the distance from the centre to a corner, so the circle covers the
        // picture as t nears 1.
        const double r = t * std::hypot(w, h) / 2;
        QPainterPath path;
        path.addEllipse(QPointF(pic.center()) + QPointF(0.5, 0.5), r, r);
        painter.setClipPath(path);
        break;
    }
    case BoxOut: {
        const int bw = int(w * t), bh = int(h * t);
        painter.setClipRect(QRect(pic.left() + (w - bw) / 2, pic.top() + (h - bh) / 2, bw, bh));
        break;
    }
    case Dissolve: {
        const int columns = 16, rows = 10;
        const auto &order = dissolveOrder(columns * rows);
        const int shown = int(std::lround(t * columns * rows));
        QRegion region;
        for (int i = 0; i < shown; ++i) {
            const int c = order[i] % columns, r = order[i] / columns;
            // Each block ends where its neighbour begins, so rounding leaves no gaps: for w = 100
            // the columns run 0 to 6, 6 to 12, and the last ends at 100.
            const int x0 = w * c / columns, x1 = w * (c + 1) / columns;
            const int y0 = h * r / rows, y1 = h * (r + 1) / rows;
            region += QRect(pic.left() + x0, pic.top() + y0, x1 - x0, y1 - y0);
        }
        painter.setClipRegion(region);
        break;
    }
    case Diagonal: {
        // The triangle's long side crosses the bottom right corner when its legs measure w + h, so
        // that is the full reach.
        const double reach = t * (w + h);
        QPolygonF polygon({QPointF(pic.left(), pic.top()), QPointF(pic.left() + reach, pic.top()),
                           QPointF(pic.left(), pic.top() + reach)});
        QPainterPath path;
        path.addPolygon(polygon);
        painter.setClipPath(path);
        break;
    }
    case Fade:
    default:
        painter.setOpacity(t);
        break;
    }
    painter.drawPixmap(pic.topLeft(), picture);
    painter.restore();
}

void TTransitionView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    PaintTransition(painter, rect(), FBackground, FPicture, FStyle, FPercent);
}

void TTransitionView::Execute(int step, int delayMs)
{
    // A step of 0 or less would never reach either end. With 30 the values are 30, 60, 90, 100,
    // and in reverse 70, 40, 10, 0.
    step = qMax(1, step);
    FReverse = false;
    FPercent = 0;
    bool reported = false;
    for (;;) {
        FPercent = FReverse ? qMax(0, FPercent - step) : qMin(100, FPercent + step);
        repaint();
        if (!FReverse && FPercent == 100 && !reported) {
            reported = true;
            emit progress(100); // the handler may switch to reverse
            if (!FReverse)
                return;
            // The handler has run to its end by now, including its own wait, so counting down
            // starts without a further pause.
            continue;
        }
        if (FReverse && FPercent == 0)
            return;
        pause(delayMs);
    }
}

TSplashForm::TSplashForm(const TSplashOptions &options)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FOptions(options)
{
    setObjectName(QStringLiteral("TSplashForm"));
    QFont font(QStringLiteral("조선일보명조"));
    font.setBold(true);
    setFont(font);

    QPixmap hello;
    LoadResourceImage(KindPng, QStringLiteral("IMAGE_HELLO"), hello);
    // A missing picture is tolerated: the window takes a fixed size and the view shows only its
    // background.
    const QSize size = hello.isNull() ? QSize(400, 250) : hello.size();
    setFixedSize(size);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        move(s.left() + (s.width() - size.width()) / 2, s.top() + (s.height() - size.height()) / 2);
    }

    // What the window is about to cover, so that it blends with whatever is behind it.
    QPixmap behind;
    // This has to follow the move, whose position it uses, and precede show(), or the window would
    // capture itself.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        behind = screen->grabWindow(0, x(), y(), size.width(), size.height());
    if (behind.isNull() || behind.size() != size) {
        behind = QPixmap(size);
        behind.fill(palette().color(QPalette::Window));
    }

    ImgBack = new QLabel(this);
    ImgBack->setObjectName(QStringLiteral("ImgBack"));
    ImgBack->setPixmap(behind);
    ImgBack->setGeometry(rect());
    // Created after ImgBack, so it is stacked above it.
    PicShow = new TTransitionView(this);
    PicShow->setObjectName(QStringLiteral("PicShow"));
    PicShow->setGeometry(rect());
    PicShow->SetPicture(hello);
    PicShow->SetBackground(behind);
    connect(PicShow, &TTransitionView::progress, this, &TSplashForm::PicShowProgress);
}

int TSplashForm::chooseStyle(int forced) const
{
    // A negative number means random; others wrap around the 13 styles, so 15 gives style 2,
    // WipeLeft.
    if (forced >= 0)
        return forced % TTransitionView::StyleCount();
    return int(QRandomGenerator::global()->bounded(TTransitionView::StyleCount()));
}

void TSplashForm::Execute()
{
    show();
    repaint();
    FFirstStyle = chooseStyle(FOptions.firstStyle);
    PicShow->SetStyle(FFirstStyle);
    PicShow->Execute(FOptions.step, FOptions.stepDelayMs);
    pause(FOptions.pauseMs);
}

void TSplashForm::PicShowProgress(int percent)
{
    if (percent < 100 || PicShow->reverse())
        return;
    FSecondStyle = chooseStyle(FOptions.secondStyle);
    // At 100 the picture is drawn whole whatever the style, so changing it here causes no visible
    // jump.
    PicShow->SetStyle(FSecondStyle);
    PicShow->SetReverse(true);
    // Execute is still inside its signal, so this wait is the time the complete picture stays on
    // screen.
    pause(FOptions.pauseMs);
}

void ShowSplash(const TSplashOptions &options)
{
    TSplashForm splash(options);
    splash.Execute();
}

} // namespace hv
