/*
 * Shows a small notice and turns every way of dismissing it into one queued call to its owner.
 * ShowText sizes the window to its text and starts or stops the timer; ShowLines builds on it and
 * adds a label for each further line. FormResize places the child widgets from the current window
 * size, so it has to run before text is centred in the panel. OK, the close button, the hooked
 * keys and the timer meet in RequestClose, which does nothing until SetOwner has supplied an owner
 * and a handler.
 */
#include "messaging/hi.h"

#include "app/resources.h"
#include "app/text.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

namespace hv::messaging {
namespace {

const QColor TitleColour(88, 0, 176);
const QColor ClientColour(242, 242, 242);
const QColor ShadowColour(0, 0, 128);
constexpr int ClientWidth = 300;
constexpr int ClientHeight = 168;
constexpr int PanelMargin = 10;
constexpr int PanelTop = 37;
constexpr int PanelTextWidth = 280;
constexpr int LabelTop = 45;
constexpr int LineSpacing = 20;
constexpr int OkWidth = 75;
constexpr int OkHeight = 25;
// Distance from the top of the OK button to the bottom of the window, 168 - 129 = 39, so the
// button keeps its place at the bottom when extra lines make the window taller.
constexpr int OkBottomGap = ClientHeight - 129;
constexpr int SlideInMs = 200;

QFont mentFont()
{
    QFont font(QStringLiteral("맑은 고딕"));
    font.setPointSize(9);
    return font;
}

// Black text over a navy shadow one pixel down and right.
class TShadowLabel : public QLabel {
public:
    using QLabel::QLabel;
    // One pixel more each way, so that adjustSize leaves room for the shadow.
    QSize sizeHint() const override { return QLabel::sizeHint() + QSize(1, 1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        // The text area gives up its last column and row; shifted by one pixel for the shadow, it
        // still ends inside the widget.
        const QRect area = rect().adjusted(0, 0, -1, -1);
        painter.setPen(ShadowColour);
        painter.drawText(area.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, text());
        painter.setPen(Qt::black);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

} // namespace

TFrmHi::TFrmHi(QWidget *parent, int autoCloseMs) : TFrameWindow(parent, CloseButton)
{
    setObjectName(QStringLiteral("FrmHi"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("IP 조사"));
    SetFrameColours(TitleColour, ClientColour);
    resize(ClientWidth, ClientHeight);

    PnlMain = new QFrame(this);
    PnlMain->setObjectName(QStringLiteral("PnlMain"));
    PnlMain->setFrameShape(QFrame::Panel);
    PnlMain->setFrameShadow(QFrame::Sunken);
    PnlMain->setGeometry(PanelMargin, PanelTop, PanelTextWidth, 82);

    ImgNotify = new QLabel(PnlMain);
    ImgNotify->setObjectName(QStringLiteral("ImgNotify"));
    ImgNotify->setGeometry((PnlMain->width() - 40) / 2, 16, 40, 24);
    ImgNotify->setAlignment(Qt::AlignCenter);

    LblMent = new TShadowLabel(PnlMain);
    LblMent->setObjectName(QStringLiteral("LblMent"));
    LblMent->setFont(mentFont());
    LblMent->move(0, LabelTop);

    BtnOk = new QPushButton(QStringLiteral("확인(&O)"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->resize(OkWidth, OkHeight);
    BtnOk->setAutoDefault(false); // Enter comes through the key hook
    connect(BtnOk, &QPushButton::clicked, this, &TFrmHi::BtnOkClick);

    TmrOff = new QTimer(this);
    TmrOff->setObjectName(QStringLiteral("TmrOff"));
    TmrOff->setInterval(autoCloseMs);
    connect(TmrOff, &QTimer::timeout, this, &TFrmHi::TmrOffTimer);

    FormCreate();
    FormResize();
}

TFrmHi::~TFrmHi() = default;

void TFrmHi::FormCreate()
{
    FCaption = windowTitle();
    // QLabel does not take ownership of a movie, so the label is made its parent and frees it. If
    // the image does not load, the notice simply has no picture.
    auto *cheer = new QMovie(ImgNotify);
    if (LoadResourceImage(KindGif, QStringLiteral("IMAGE_CHEER"), *cheer))
        ImgNotify->setMovie(cheer);
}

// Enter and Esc anywhere in the program act on the newest pop-up (the window base hands key
// presses to the newest open framed window); both ask the owner to close it, and the key still
// goes on to the window it was typed in.
bool TFrmHi::HookKeyPress(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        BtnCloseClick();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        BtnOkClick();
        break;
    default:
        break;
    }
    return false;
}

void TFrmHi::keyPressEvent(QKeyEvent *event)
{
    // A dialog would close itself on Esc and press a button on Enter; the owner closes pop-ups.
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        event->accept();
        return;
    }
    TFrameWindow::keyPressEvent(event);
}

QString TFrmHi::Text() const
{
    return LblMent->text();
}

bool TFrmHi::AutoCloseEnabled() const
{
    return TmrOff->isActive();
}

// The owner is held through a QPointer, which turns null when the owner is destroyed; the pop-up
// never keeps it alive. The slot is handed back unchanged with each close request.
void TFrmHi::SetOwner(QObject *owner, qint32 slot, CloseRequestHandler onCloseRequest)
{
    FOwner = owner;
    FSlot = slot;
    FOnCloseRequest = std::move(onCloseRequest);
}

void TFrmHi::ShowText(const QString &text, bool autoClose)
{
    ClearExtraLines();
    LblMent->setText(text);
    LblMent->adjustSize();
    if (LblMent->width() > PanelTextWidth)
        resize(LblMent->width() + 68, height());
    // Called directly because Qt holds back the resize event of a hidden window until it is shown,
    // and the centring below needs the panel's new width now.
    FormResize();
    LblMent->move((PnlMain->width() - LblMent->width()) / 2, LabelTop);
    if (autoClose)
        TmrOff->start();
    else
        TmrOff->stop();
}

void TFrmHi::ShowLines(const QStringList &lines, bool autoClose)
{
    if (lines.isEmpty()) {
        ShowText(QString(), autoClose);
        return;
    }
    // The line with the most bytes stands in for the widest one. It goes through ShowText first to
    // set the window width, the timer and the left edge for plain lines; the first line then takes
    // its place in LblMent.
    const QString longest =
        *std::max_element(lines.begin(), lines.end(), [](const QString &a, const QString &b) {
            return text::byteLength(a) < text::byteLength(b);
        });
    ShowText(longest, autoClose);
    const int longestLeft = LblMent->x();

    LblMent->setText(lines.first());
    LblMent->adjustSize();
    LblMent->move((PnlMain->width() - LblMent->width()) / 2, LabelTop);
    if (lines.size() < 2)
        return;

    // Three lines add 20 * 3 - 10 = 50 pixels, taking a height of 168 to 218. Only the height
    // changes, so the horizontal positions worked out from the panel width stay right.
    resize(width(), height() + LineSpacing * static_cast<int>(lines.size()) - 10);
    for (int i = 1; i < lines.size(); ++i) {
        // A line with "[" is centred and shadowed like the first line; the others start at the
        // left edge of the longest line, so they align with one another.
        const bool shadowed = lines[i].contains(u'[');
        QLabel *label = shadowed ? new TShadowLabel(lines[i], PnlMain) : new QLabel(lines[i], PnlMain);
        label->setFont(mentFont());
        label->adjustSize();
        // The extra 10 pixels set the first line apart from the rest: it sits at 45, the next ones
        // at 75 and 95.
        const int top = LabelTop + LineSpacing * i + 10;
        label->move(shadowed ? (PnlMain->width() - label->width()) / 2 : longestLeft, top);
        // Qt does not show a child added to a parent that is already visible, so each label is
        // shown explicitly.
        label->show();
        FExtraLines << label;
    }
}

void TFrmHi::ClearExtraLines()
{
    // Deleting a label also takes it out of the panel; the list must be emptied as well, or the
    // next call would delete the same labels again.
    qDeleteAll(FExtraLines);
    FExtraLines.clear();
}

void TFrmHi::BtnOkClick()
{
    RequestClose();
}

void TFrmHi::BtnCloseClick()
{
    RequestClose();
}

void TFrmHi::TmrOffTimer()
{
    RequestClose();
}

void TFrmHi::RequestClose()
{
    if (!FOwner || !FOnCloseRequest)
        return;
    // Posted to the owner: it is dropped with the owner, and reaches it after this pop-up's own
    // handler has returned, so the owner may release the pop-up.
    QMetaObject::invokeMethod(
        FOwner.data(),
        [owner = FOwner, handler = FOnCloseRequest, slot = FSlot] {
            if (owner)
                handler(slot);
        },
        Qt::QueuedConnection);
}

void TFrmHi::FormShow()
{
    // Slides in from the top edge downwards.
    auto *slide = new QVariantAnimation(this);
    slide->setDuration(SlideInMs);
    slide->setStartValue(1);
    slide->setEndValue(height());
    connect(slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &shown) { setMask(QRegion(0, 0, width(), shown.toInt())); });
    // The mask has to go once the slide is over, or it would clip the window if it later grew.
    connect(slide, &QVariantAnimation::finished, this, [this] { clearMask(); });
    // Only the top row is visible before the animation starts, so the whole window does not flash
    // up first.
    setMask(QRegion(0, 0, width(), 1));
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void TFrmHi::resizeEvent(QResizeEvent *event)
{
    TFrameWindow::resizeEvent(event); // redraws the frame
    FormResize();
}

void TFrmHi::PlaceTitleButtons()
{
    if (BtnClose)
        BtnClose->move(width() - 21, (TitleBandHeight - BtnClose->height()) / 2);
}

void TFrmHi::FormResize()
{
    if (!PnlMain)
        return; // the frame's first layout runs before the pop-up's widgets exist
    // The panel keeps the space below it constant, 168 - 37 - 82 = 49: a window height of 168
    // gives a panel of 82, and 218 gives 132.
    PnlMain->setGeometry(PanelMargin, PanelTop, width() - 2 * PanelMargin,
                         height() - PanelTop - (ClientHeight - PanelTop - 82));
    PlaceTitleButtons();
    ImgNotify->move((PnlMain->width() - ImgNotify->width()) / 2, 16);
    BtnOk->move((width() - OkWidth) / 2, height() - OkBottomGap);
    update();
}

} // namespace hv::messaging
