#include "app/frame.h"

#include "app/resources.h"
#include "app/windowposition.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace hv {
namespace {

int titleFontSize = 9;

// Windows in creation order; the newest shown one owns the key hook.
std::vector<TFrameWindow *> &hookStack()
{
    // The pointers do not own the windows: each window adds itself in its constructor and leaves
    // in its destructor.
    static std::vector<TFrameWindow *> stack;
    return stack;
}

// Colours a widget's background by focus. The object is a child of the widget it watches, so it
// needs no other owner and goes away with it.
class TFocusColours : public QObject {
public:
    TFocusColours(QWidget *widget, const QColor &leftColour) : QObject(widget), FLeft(leftColour)
    {
        widget->installEventFilter(this);
        paint(widget, widget->hasFocus() ? ColorFromNumber(FocusColourNumber) : FLeft);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            paint(static_cast<QWidget *>(watched), ColorFromNumber(FocusColourNumber));
        else if (event->type() == QEvent::FocusOut)
            paint(static_cast<QWidget *>(watched), FLeft);
        // The event is only observed; the widget still has to handle its own focus change.
        return false;
    }

private:
    static void paint(QWidget *widget, const QColor &colour)
    {
        // Working on a copy of the current palette keeps the other colour roles as they are.
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Base, colour);
        widget->setPalette(palette);
    }
    QColor FLeft;
};

Qt::CursorShape cursorForEdges(Qt::Edges edges)
{
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::BottomEdge | Qt::LeftEdge) || edges == (Qt::TopEdge | Qt::RightEdge))
        return Qt::SizeBDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge))
        return Qt::SizeHorCursor;
    if (edges & (Qt::TopEdge | Qt::BottomEdge))
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

} // namespace

// One application-wide filter stands for the per-window key hooks: it hands key presses to the
// window that owns the hook.
class TKeyHook : public QObject {
public:
    // Every TFrameWindow constructor calls this. The static pointer keeps it to one filter, since
    // a second one would offer each key to the window twice. The application object must exist by
    // then.
    static void ensureInstalled()
    {
        static TKeyHook *hook = nullptr;
        if (!hook) {
            hook = new TKeyHook(qApp);
            qApp->installEventFilter(hook);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // A key that a widget passed on to its parent reaches this filter once more: act on its
        // first delivery only.
        QWidget *receiver = static_cast<QWidget *>(watched);
        // The address alone proves nothing, because a later event can be created where an earlier
        // one was. So the receiver must also be the parent of the last one, with key code and time
        // stamp equal.
        const bool passedOn = key == FLastKey && FLastReceiver && !FLastReceiver->isWindow() &&
                              FLastReceiver->parentWidget() == receiver && key->key() == FLastKeyCode &&
                              key->timestamp() == FLastTimestamp;
        // Remembered even for a passed-on key, so that the next step, from parent to grandparent,
        // is recognised too.
        FLastKey = key;
        FLastReceiver = receiver;
        FLastKeyCode = key->key();
        FLastTimestamp = key->timestamp();
        if (passedOn)
            return false;
        // A drop-down, menu or other pop-up takes its own keys, and an in-place editor its Esc:
        // Esc closes those first. Enter in an editor still reaches the window, which may walk
        // on to the next cell.
        if (QApplication::activePopupWidget() || receiver->window()->windowType() == Qt::Popup ||
            (key->key() == Qt::Key_Escape && editingInPlace(receiver)))
            return false;
        // A message box or file dialog opened on top takes its own keys.
        QWidget *modal = QApplication::activeModalWidget();
        // A modal TFrameWindow does not stop here, as it takes its keys through the hook itself.
        if (modal && !qobject_cast<TFrameWindow *>(modal))
            return false;
        TFrameWindow *owner = TFrameWindow::hookOwner();
        // True swallows the key, so the receiving widget does not see it; without an owner the key
        // goes its normal way.
        return owner && owner->HookKeyPress(key);
    }

private:
    using QObject::QObject;

    // Cell and item editors live on their view's viewport.
    static bool editingInPlace(QWidget *widget)
    {
        // An editor's parent is the viewport and its grandparent the view. Climbing from the
        // receiver also finds editors made of several nested widgets. Focus on the view itself
        // does not count as editing.
        for (QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget()) {
            QWidget *viewport = w->parentWidget();
            auto *view = viewport ? qobject_cast<QAbstractItemView *>(viewport->parentWidget()) : nullptr;
            if (view && view->viewport() == viewport)
                return true;
        }
        return false;
    }

    // Only compared, never dereferenced: the event may be gone by the time the next one arrives.
    const QEvent *FLastKey = nullptr;
    // Turns null when the widget is destroyed between two key presses, which then counts as a
    // first delivery.
    QPointer<QWidget> FLastReceiver;
    int FLastKeyCode = 0;
    quint64 FLastTimestamp = 0;
};

// Red sits in the lowest byte: 0x804020 gives red 32, green 64, blue 128. ColorToNumber is the
// inverse and drops any transparency.
QColor ColorFromNumber(int number)
{
    return QColor(number & 0xff, (number >> 8) & 0xff, (number >> 16) & 0xff);
}

int ColorToNumber(const QColor &colour)
{
    return colour.red() + 256 * colour.green() + 65536 * colour.blue();
}

// Windows already drawn keep their old caption size until their next RedrawFrame.
void SetTitleFontSize(int points)
{
    titleFontSize = points;
}
int TitleFontSize()
{
    return titleFontSize;
}

void DrawWindowFrame(QPixmap &background, const QString &caption, int width, const QColor &frameColour,
                     const QColor &clientColour, int height)
{
    // A pixmap without area cannot be painted on, so each side is at least 1.
    QPixmap frame(qMax(1, width), qMax(1, height));
    frame.fill(frameColour);
    QPainter painter(&frame);
    // Frames are redrawn on every resize: load the icon once.
    static QPixmap programIcon;
    // A failed load leaves the pixmap null, so the next redraw tries again and this frame goes
    // without an icon.
    if (programIcon.isNull()) {
        QIcon icon;
        if (LoadResourceImage(KindIco, QStringLiteral("IMAGE_PING"), icon))
            programIcon = icon.pixmap(16, 16).scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (!programIcon.isNull())
        painter.drawPixmap(9, 7, programIcon);
    QFont font(QStringLiteral("맑은 고딕"));
    font.setPointSize(titleFontSize);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The caption's top edge sits at y 8, as a text-out at 32, 8 would put it.
    painter.drawText(QPoint(32, 8 + painter.fontMetrics().ascent()), caption);
    // The same rectangle as TFrameWindow::clientRect; the two must stay equal or the contents will
    // not match the painted area.
    painter.fillRect(QRect(2, TitleBandHeight, width - 4, height - 32), clientColour);
    painter.end();
    background = frame;
}

void DrawWindowFrame(QLabel *background, const QString &caption, int width, const QColor &frameColour,
                     const QColor &clientColour, int height)
{
    QPixmap frame;
    DrawWindowFrame(frame, caption, width, frameColour, clientColour, height);
    background->setPixmap(frame);
    background->resize(frame.size());
}

// Null entries are skipped. A second call for the same widget adds another filter instead of
// replacing the first, so call it once per widget.
void InstallFocusColours(const QList<QWidget *> &widgets, const QColor &leftColour)
{
    for (QWidget *widget : widgets)
        if (widget)
            new TFocusColours(widget, leftColour);
}

// --- TTitleButton -----------------------------------------------------------------------------

TTitleButton::TTitleButton(QWidget *parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void TTitleButton::SetImages(const QString &name)
{
    SetImages(name, name + QStringLiteral("_ON"));
}

void TTitleButton::SetImages(const QString &plain, const QString &hover)
{
    FName = plain;
    FPlain = QPixmap();
    FHover = QPixmap();
    LoadResourceImage(KindPng, plain, FPlain);
    LoadResourceImage(KindPng, hover, FHover);
    if (!FPlain.isNull())
        resize(FPlain.size());
    else if (size().isEmpty())
        resize(18, 18);
    showCurrent();
}

void TTitleButton::showCurrent()
{
    // The hover image is optional: without it the plain one stays under the pointer.
    setPixmap(FHovered && !FHover.isNull() ? FHover : FPlain);
}

void TTitleButton::enterEvent(QEnterEvent *event)
{
    FHovered = true;
    showCurrent();
    QLabel::enterEvent(event);
}

void TTitleButton::leaveEvent(QEvent *event)
{
    FHovered = false;
    // Leaving also drops a pending press, so a later release does not count as a click.
    FPressed = false;
    showCurrent();
    QLabel::leaveEvent(event);
}

void TTitleButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        FPressed = true;
    event->accept(); // a press on a button never drags the window
}

void TTitleButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Both press and release must happen on the button, so moving off it before letting go cancels
    // the click.
    const bool click =
        FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FPressed = false;
    event->accept();
    // Comes last, with the button's own state settled, because the receiver may close or resize
    // the window.
    if (click)
        emit clicked();
}

// --- TFrameWindow -----------------------------------------------------------------------------

TFrameWindow::TFrameWindow(QWidget *parent, TitleButtons buttons)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), FFrameColour(ColorFromNumber(0x804020)),
      FClientColour(ColorFromNumber(AddressClientColourNumber))
{
    QFont font(QStringLiteral("맑은 고딕"));
    font.setPointSize(9);
    setFont(font);
    if (buttons & CloseButton) {
        BtnClose = new TTitleButton(this);
        BtnClose->setObjectName(QStringLiteral("BtnClose"));
        BtnClose->setToolTip(QStringLiteral("닫기"));
        BtnClose->SetImages(QStringLiteral("IMAGE_CLOSE"));
        connect(BtnClose, &TTitleButton::clicked, this, &TFrameWindow::BtnCloseClick);
    }
    if (buttons & MaximizeButton) {
        BtnMaximize = new TTitleButton(this);
        BtnMaximize->setObjectName(QStringLiteral("BtnMaximize"));
        connect(BtnMaximize, &TTitleButton::clicked, this, &TFrameWindow::BtnMaximizeClick);
        updateMaximizeButton();
    }
    if (buttons & MinimizeButton) {
        BtnMinimize = new TTitleButton(this);
        BtnMinimize->setObjectName(QStringLiteral("BtnMinimize"));
        BtnMinimize->setToolTip(QStringLiteral("최소화"));
        BtnMinimize->SetImages(QStringLiteral("IMAGE_MINIMIZE"));
        connect(BtnMinimize, &TTitleButton::clicked, this, &TFrameWindow::BtnMinimizeClick);
    }
    TKeyHook::ensureInstalled();
    InstallWindowPositionCheck();
    hookStack().push_back(this);
    RedrawFrame();
}

TFrameWindow::~TFrameWindow()
{
    auto &stack = hookStack();
    // Without this hookOwner would call isVisible on a destroyed window.
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
}

TFrameWindow *TFrameWindow::hookOwner()
{
    const auto &stack = hookStack();
    // With a main window and a newer dialog both shown, the dialog gets the keys; once it is
    // hidden they return to the main window.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if ((*it)->isVisible())
            return *it;
    return nullptr;
}

// Returning true stops the key for good, which also keeps QDialog from acting on the same Esc.
bool TFrameWindow::HookKeyPress(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape)
        return false;
    close();
    return true;
}

void TFrameWindow::BtnCloseClick()
{
    close();
}
void TFrameWindow::BtnMinimizeClick()
{
    showMinimized();
}

void TFrameWindow::BtnMaximizeClick()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
    updateMaximizeButton();
}

// Runs after a click and again on every window state change, so the image is also right when the
// window manager maximises or restores the window.
void TFrameWindow::updateMaximizeButton()
{
    if (!BtnMaximize)
        return;
    if (isMaximized()) {
        BtnMaximize->SetImages(QStringLiteral("IMAGE_NORMAL"));
        BtnMaximize->setToolTip(QStringLiteral("원래 화면크기로"));
    } else {
        BtnMaximize->SetImages(QStringLiteral("IMAGE_MAXMIZE"));
        BtnMaximize->setToolTip(QStringLiteral("최대화"));
    }
}

void TFrameWindow::SetFrameColours(const QColor &frameColour, const QColor &clientColour)
{
    FFrameColour = frameColour;
    FClientColour = clientColour;
    RedrawFrame();
}

// Has to follow every change to what the pixmap shows: size, title, colours or font size. The new
// picture reaches the screen with the paint event that update requests.
void TFrameWindow::RedrawFrame()
{
    DrawWindowFrame(FFrame, windowTitle(), width(), FFrameColour, FClientColour, height());
    PlaceTitleButtons();
    update();
}

QRect TFrameWindow::clientRect() const
{
    return QRect(2, TitleBandHeight, width() - 4, height() - 32);
}

void TFrameWindow::PlaceTitleButtons()
{
    // Places from right to left, 6 pixels from the edge and 2 apart. At width 400 with three
    // buttons 18 wide, they land at x 376, 356 and 336. A missing button leaves no gap.
    int right = width() - 6;
    for (TTitleButton *button : {BtnClose, BtnMaximize, BtnMinimize}) {
        if (!button)
            continue;
        right -= button->width();
        button->move(right, (TitleBandHeight - button->height()) / 2);
        // Keeps the button above child widgets that were added after it.
        button->raise();
        right -= 2;
    }
}

void TFrameWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, FFrame);
}

void TFrameWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!FShown) {
        // Set before the call, so FormShow runs once per window, even if it causes another show
        // event itself.
        FShown = true;
        FormShow();
    }
}

void TFrameWindow::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    RedrawFrame();
}

void TFrameWindow::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange)
        RedrawFrame();
    else if (event->type() == QEvent::WindowStateChange)
        updateMaximizeButton();
}

void TFrameWindow::SetResizeGrip(int pixels)
{
    FResizeGrip = pixels;
    if (pixels > 0)
        setMouseTracking(true); // the edge cursor shows before a press
}

Qt::Edges TFrameWindow::ResizeEdgesAt(const QPoint &pos) const
{
    Qt::Edges edges;
    if (FResizeGrip <= 0)
        return edges;
    if (pos.x() < FResizeGrip)
        edges |= Qt::LeftEdge;
    if (pos.x() >= width() - FResizeGrip)
        edges |= Qt::RightEdge;
    if (pos.y() < FResizeGrip)
        edges |= Qt::TopEdge;
    if (pos.y() >= height() - FResizeGrip)
        edges |= Qt::BottomEdge;
    return edges;
}

void TFrameWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    if (!isMaximized() && FResize.press(this, ResizeEdgesAt(event->position().toPoint()), event))
        return;
    FDrag.press(this, event);
}

void TFrameWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (FResize.move(this, event))
        return;
    if (FResizeGrip > 0 && !(event->buttons() & Qt::LeftButton))
        setCursor(cursorForEdges(ResizeEdgesAt(event->position().toPoint())));
    if (!FDrag.move(this, event))
        QDialog::mouseMoveEvent(event);
}

void TFrameWindow::mouseReleaseEvent(QMouseEvent *event)
{
    FResize.release(event);
    FDrag.release(event);
    QDialog::mouseReleaseEvent(event);
}

// --- TEdgeResize ------------------------------------------------------------------------------

bool TEdgeResize::press(QWidget *window, Qt::Edges edges, const QMouseEvent *event)
{
    FEdges = {};
    if (!edges || event->button() != Qt::LeftButton)
        return false;
    QWindow *handle = window->windowHandle();
    if (handle && handle->startSystemResize(edges))
        return true;
    FEdges = edges;
    FPressAt = event->globalPosition().toPoint();
    FStartGeometry = window->geometry();
    return true;
}

bool TEdgeResize::move(QWidget *window, const QMouseEvent *event)
{
    if (!FEdges || !(event->buttons() & Qt::LeftButton))
        return false;
    const QPoint delta = event->globalPosition().toPoint() - FPressAt;
    QRect g = FStartGeometry;
    if (FEdges & Qt::LeftEdge)
        g.setLeft(std::min(g.left() + delta.x(), g.right() - window->minimumWidth()));
    if (FEdges & Qt::RightEdge)
        g.setRight(std::max(g.right() + delta.x(), g.left() + window->minimumWidth()));
    if (FEdges & Qt::TopEdge)
        g.setTop(std::min(g.top() + delta.y(), g.bottom() - window->minimumHeight()));
    if (FEdges & Qt::BottomEdge)
        g.setBottom(std::max(g.bottom() + delta.y(), g.top() + window->minimumHeight()));
    window->setGeometry(g);
    return true;
}

void TEdgeResize::release(const QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        FEdges = {};
}

// --- TWindowDrag ------------------------------------------------------------------------------

void TWindowDrag::press(QWidget *window, const QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    FPressed = true;
    FMoving = false;
    FSystemMove = false;
    FPressAt = event->globalPosition().toPoint();
    // The distance from the window's corner to the pointer stays constant during the drag.
    // Pressing at 110, 205 in a window at 100, 200 gives 10, 5; a pointer at 160, 225 then puts
    // the window at 150, 220.
    FOffset = FPressAt - window->frameGeometry().topLeft();
}

// True means the event belongs to the drag, including the small movements before it really starts.
bool TWindowDrag::move(QWidget *window, const QMouseEvent *event)
{
    if (!FPressed || !(event->buttons() & Qt::LeftButton))
        return false;
    const QPoint at = event->globalPosition().toPoint();
    if (!FMoving) {
        // With a start distance of 10, a shift of 6, 3 still counts as a click, while 6, 4 begins
        // the drag.
        if ((at - FPressAt).manhattanLength() < QApplication::startDragDistance())
            return true;
        FMoving = true;
        // Where the program may place its windows, it moves them itself: the window manager's
        // move starts from where it sees the pointer and loses the distance travelled so far.
        // Elsewhere (Wayland) only the system can move them.
        QWindow *handle = window->windowHandle();
        FSystemMove = QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && handle &&
                      handle->startSystemMove();
    }
    // Also the fallback when the system refused to take over the move.
    if (!FSystemMove)
        window->move(at - FOffset);
    return true;
}

bool TWindowDrag::release(const QMouseEvent *event)
{
    // Worked out before FPressed is cleared. FMoving keeps its value until the next press resets
    // it.
    const bool click = FPressed && !FMoving && event->button() == Qt::LeftButton;
    if (event->button() == Qt::LeftButton)
        FPressed = false;
    return click;
}

} // namespace hv
