#pragma once
// The one shared progress window for long work: a caption line and a bar from 0 to 100.

#include "app/frame.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace hv {

class TFrmProgress : public QWidget {
    Q_OBJECT
public:
    explicit TFrmProgress(QWidget *owner = nullptr);

    QLabel *ImgBack = nullptr;
    QLabel *LblText = nullptr;
    QProgressBar *ProgressBar = nullptr;

protected:
    // Pressing drags the window; a click without a drag closes it.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TWindowDrag FDrag;
};

// Shows text (with "(position/maximum)" when maximum > 0) and, when maximum > 0, the bar at
// round(position × 100 / maximum). Creates the window, owned by owner, when none is shown, and
// otherwise reuses it. Everything is repainted at once, since callers keep the GUI thread busy.
void ShowProgress(QWidget *owner, const QString &text, int position, int maximum);
// Releases the progress window if one exists.
void CloseProgress();
// The progress window while one exists, else null.
TFrmProgress *ProgressWindow();
// round(position × 100 / maximum) with halves to even, kept within 0..100.
int ProgressPercent(int position, int maximum);

} // namespace hv
