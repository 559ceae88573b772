/*
 * Gives tool tips their own background, black text and a 9-point font through QToolTip's shared
 * palette and font; all three colour groups are set, so inactive tips look the same.
 */
#include "app/hintwindow.h"

#include <QPalette>
#include <QToolTip>

namespace hv {

QFont TMyHintWindow::Font()
{
    QFont font(QStringLiteral("맑은 고딕"));
    font.setPointSize(9);
    return font;
}

void InstallHintWindow()
{
    QPalette palette = QToolTip::palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::ToolTipBase, TMyHintWindow::Background());
        palette.setColor(group, QPalette::ToolTipText, Qt::black);
    }
    QToolTip::setPalette(palette);
    QToolTip::setFont(TMyHintWindow::Font());
}

} // namespace hv
