#pragma once
// The start-up picture: "IMAGE_HELLO" appears over the screen behind it with a transition chosen
// at random, then leaves with another one.

#include <QPixmap>
#include <QWidget>

class QLabel;

namespace hv {

struct TSplashOptions {
    int stepDelayMs = 30; // between two steps of a transition
    int pauseMs = 500;    // after the picture is complete, and after it has gone
    int step = 6;         // per cent per step
    int firstStyle = -1;  // -1: chosen at random
    int secondStyle = -1;
};

// The image-transition component: the picture, centred over the background, shown to `percent`
// per cent by one of its styles.
class TTransitionView : public QWidget {
    Q_OBJECT
public:
    explicit TTransitionView(QWidget *parent = nullptr);

    static int StyleCount();
    // Draws the background, then the picture centred in `area` as far as style and percent show it.
    static void PaintTransition(QPainter &painter, const QRect &area, const QPixmap &background,
                                const QPixmap &picture, int style, int percent);

    void SetPicture(const QPixmap &picture) { FPicture = picture; }
    void SetBackground(const QPixmap &background) { FBackground = background; }
    const QPixmap &picture() const { return FPicture; }
    void SetStyle(int style) { FStyle = style; }
    int style() const { return FStyle; }
    bool reverse() const { return FReverse; }
    void SetReverse(bool on) { FReverse = on; }
    int percent() const { return FPercent; }

    // Runs the transition on the calling thread, forward to 100 and, once reversed, back to 0.
    void Execute(int step, int delayMs);

signals:
    void progress(int percent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap FPicture;
    QPixmap FBackground;
    int FStyle = 0;
    int FPercent = 0;
    bool FReverse = false;
};

class TSplashForm : public QWidget {
    Q_OBJECT
public:
    explicit TSplashForm(const TSplashOptions &options = {});

    // Shows the window and runs the effect; returns when the picture has gone.
    void Execute();

    QLabel *ImgBack = nullptr;
    TTransitionView *PicShow = nullptr;
    // The styles used by the last run.
    int firstStyle() const { return FFirstStyle; }
    int secondStyle() const { return FSecondStyle; }

private:
    void PicShowProgress(int percent);
    int chooseStyle(int forced) const;

    TSplashOptions FOptions;
    int FFirstStyle = -1;
    int FSecondStyle = -1;
};

// Shows the splash and releases it when the effect has run.
void ShowSplash(const TSplashOptions &options = {});

} // namespace hv
