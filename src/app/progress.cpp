/*
 * Keeps a single floating progress window behind a guarded pointer. ShowProgress creates it when
 * none exists and otherwise updates its caption and bar; CloseProgress deletes it. The user can
 * close it as well, and because the window deletes itself on closing, the pointer turns null and
 * the next ShowProgress opens a new one.
 */
#include "app/progress.h"

#include "app/resources.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace hv {
namespace {

// The window can also die with its owner; a plain pointer would then dangle.
QPointer<TFrmProgress> progressWindow;

void centreOn(QWidget *window, QWidget *owner)
{
    QRect area;
    // A hidden or missing owner falls back to the primary screen's usable area; with no screen
    // either, the window is not moved.
    if (owner && owner->window()->isVisible())
        area = owner->window()->frameGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

} // namespace

TFrmProgress::TFrmProgress(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TFrmProgress"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    QFont font(QStringLiteral("맑은 고딕"));
    font.setPointSize(9);
    setFont(font);

    ImgBack = new QLabel(this);
    ImgBack->setObjectName(QStringLiteral("ImgBack"));
    QPixmap back;
    if (LoadResourceImage(KindPng, QStringLiteral("IMAGE_PROGRESS"), back))
        ImgBack->setPixmap(back);
    else
        back = QPixmap(236, 90); // without the library the window keeps its designed size
    ImgBack->resize(back.size());
    setFixedSize(back.size());

    LblText = new QLabel(this);
    LblText->setObjectName(QStringLiteral("LblText"));
    QFont bold = font;
    bold.setBold(true);
    LblText->setFont(bold);
    LblText->setAttribute(Qt::WA_TranslucentBackground);
    // Lets presses on the caption reach the window, so dragging and click-to-close work there too.
    LblText->setAttribute(Qt::WA_TransparentForMouseEvents);
    LblText->move(0, 33);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setGeometry(18, 58, 200, 16);
    ProgressBar->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TFrmProgress::mousePressEvent(QMouseEvent *event)
{
    FDrag.press(this, event);
}

void TFrmProgress::mouseMoveEvent(QMouseEvent *event)
{
    FDrag.move(this, event);
}

void TFrmProgress::mouseReleaseEvent(QMouseEvent *event)
{
    if (FDrag.release(event))
        close();
}

int ProgressPercent(int position, int maximum)
{
    // Guards the division below. Computing in double also avoids overflow: 30000000 * 100 does not
    // fit an int. Examples: 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38.
    if (maximum <= 0)
        return 0;
    // nearbyint rounds halves to even in the default rounding mode.
    const double percent = std::nearbyint(double(position) * 100.0 / double(maximum));
    return int(qBound(0.0, percent, 100.0));
}

void ShowProgress(QWidget *owner, const QString &text, int position, int maximum)
{
    if (!progressWindow) {
        progressWindow = new TFrmProgress(owner);
        centreOn(progressWindow, owner);
        progressWindow->show();
    }
    TFrmProgress *window = progressWindow;
    // Without a maximum the bar keeps its last value.
    if (maximum <= 0)
        window->LblText->setText(text);
    else
        window->LblText->setText(
            QStringLiteral("%1(%2/%3)").arg(text, QString::number(position), QString::number(maximum)));
    window->LblText->adjustSize();
    // The caption's width changes with its text, so it is centred again; its height position
    // stays.
    window->LblText->move((window->width() - window->LblText->width()) / 2, window->LblText->y());
    if (maximum > 0)
        window->ProgressBar->setValue(ProgressPercent(position, maximum));
    window->LblText->repaint();
    window->ProgressBar->repaint();
}

void CloseProgress()
{
    // Deletes directly because close() would defer the deletion to the event loop, which a busy
    // caller may not reach soon.
    if (progressWindow)
        delete progressWindow.data();
    progressWindow = nullptr;
}

TFrmProgress *ProgressWindow()
{
    return progressWindow.data();
}

} // namespace hv
