#pragma once
// The look of the application's tool tips: background RGB 252,223,255 and "맑은 고딕".

#include <QColor>
#include <QFont>

namespace hv {

struct TMyHintWindow {
    static QColor Background() { return QColor(252, 223, 255); }
    static QFont Font();
};

// Applies the tool-tip look application-wide; run once after the application object exists.
void InstallHintWindow();

} // namespace hv
