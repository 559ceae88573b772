#pragma once
// The borderless window style shared by every window except the main window: a painted frame with
// the program icon and the caption in a title band, a background that drags the window, title
// buttons whose pictures change under the mouse, Esc closing the newest window, and edits that
// take a highlight colour while they have the focus.

#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QPoint>

class QKeyEvent;
class QMouseEvent;

namespace hv {

// Colour numbers are red + 256 × green + 65536 × blue.
QColor ColorFromNumber(int number);
int ColorToNumber(const QColor &colour);

// Edits, list boxes and memos while they have the focus.
constexpr int FocusColourNumber = 9436895;
// Frame and client colours of the address book's windows.
constexpr int AddressFrameColourNumber = 11534424;
constexpr int AddressClientColourNumber = 15921906;

// Point size of the caption in every frame (9 at start-up).
void SetTitleFontSize(int points);
int TitleFontSize();

// Height of the title band; the client area starts below it.
constexpr int TitleBandHeight = 30;

// Paints a frame of width × height into background: all frame colour, the 16 × 16 icon
// "IMAGE_PING" at 9,7, the caption in white bold "맑은 고딕" at 32,8, and the client rectangle
// 2,30 of (width − 4) × (height − 32) in the client colour.
void DrawWindowFrame(QPixmap &background, const QString &caption, int width, const QColor &frameColour,
                     const QColor &clientColour, int height);
// The same into a background label, which takes the picture and its size.
void DrawWindowFrame(QLabel *background, const QString &caption, int width, const QColor &frameColour,
                     const QColor &clientColour, int height);

// Makes the widgets show the focus colour while they have the focus and leftColour otherwise.
void InstallFocusColours(const QList<QWidget *> &widgets, const QColor &leftColour = Qt::white);

// Moves a window with the pointer from a press on its background. The window manager takes the
// move over once the pointer has moved past the drag distance (so a click stays a click); where
// it cannot, the window follows the pointer itself.
class TWindowDrag {
public:
    void press(QWidget *window, const QMouseEvent *event);
    // True when the event belonged to a drag.
    bool move(QWidget *window, const QMouseEvent *event);
    // True when the press ended as a click: released without moving.
    bool release(const QMouseEvent *event);
    bool pressed() const { return FPressed; }

private:
    bool FPressed = false;
    bool FMoving = false;
    bool FSystemMove = false;
    QPoint FPressAt;
    QPoint FOffset;
};

// Resizes a window from a press on its edges: the window manager resizes it where the platform
// offers that; elsewhere the pressed edges follow the pointer until the button is released.
class TEdgeResize {
public:
    // Starts a resize of the edges (none: no resize); true when one started.
    bool press(QWidget *window, Qt::Edges edges, const QMouseEvent *event);
    // True when the event belonged to a resize.
    bool move(QWidget *window, const QMouseEvent *event);
    void release(const QMouseEvent *event);

private:
    Qt::Edges FEdges;
    QPoint FPressAt;
    QRect FStartGeometry;
};

// An image button, in the title band and wherever a window shows a picture to click: the plain
// picture, and the hover picture while the mouse is over it. A press on it never drags the window.
class TTitleButton : public QLabel {
    Q_OBJECT
public:
    explicit TTitleButton(QWidget *parent = nullptr);
    // Loads "<name>" and "<name>_ON".
    void SetImages(const QString &name);
    void SetImages(const QString &plain, const QString &hover);
    QString imageName() const { return FName; }

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showCurrent();
    QString FName;
    QPixmap FPlain;
    QPixmap FHover;
    bool FHovered = false;
    bool FPressed = false;
};

// Base of the borderless windows.
class TFrameWindow : public QDialog {
    Q_OBJECT
public:
    enum TitleButton { CloseButton = 1, MinimizeButton = 2, MaximizeButton = 4 };
    Q_DECLARE_FLAGS(TitleButtons, TitleButton)

    explicit TFrameWindow(QWidget *parent = nullptr, TitleButtons buttons = CloseButton);
    ~TFrameWindow() override;

    void SetFrameColours(const QColor &frameColour, const QColor &clientColour);
    QColor frameColour() const { return FFrameColour; }
    QColor clientColour() const { return FClientColour; }
    // The painted frame (redrawn after every resize and caption change).
    const QPixmap &framePixmap() const { return FFrame; }
    void RedrawFrame();
    // The area below the title band inside the border.
    QRect clientRect() const;

    TTitleButton *BtnClose = nullptr;
    TTitleButton *BtnMinimize = nullptr; // null unless asked for
    TTitleButton *BtnMaximize = nullptr; // shows IMAGE_NORMAL while maximised

    // The window whose key hook is active: the most recently created one still shown.
    static TFrameWindow *hookOwner();

protected:
    // Key presses anywhere in the application while this window's hook is active; true when the
    // key was used. The base closes the window on Esc.
    virtual bool HookKeyPress(QKeyEvent *event);
    // Handlers of the title buttons.
    virtual void BtnCloseClick();
    virtual void BtnMinimizeClick();
    virtual void BtnMaximizeClick();
    // Runs once, when the window is first shown.
    virtual void FormShow() {}
    void showEvent(QShowEvent *event) override;

    // Lays out the title buttons at the top right; called after each resize.
    virtual void PlaceTitleButtons();

    // A press within pixels of an edge resizes the window (0, as built: the window keeps its size
    // by hand).
    void SetResizeGrip(int pixels);
    // The edges a press at pos resizes: those within the grip.
    virtual Qt::Edges ResizeEdgesAt(const QPoint &pos) const;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class TKeyHook;
    void updateMaximizeButton();

    QColor FFrameColour;
    QColor FClientColour;
    QPixmap FFrame;
    bool FShown = false;
    TWindowDrag FDrag;
    TEdgeResize FResize;
    int FResizeGrip = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TFrameWindow::TitleButtons)

} // namespace hv
