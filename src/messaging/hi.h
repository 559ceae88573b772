#pragma once
// TFrmHi: the small always-on-top notice that slides in with one line (or a few lines) of text.
// It never closes itself: OK, its close button, Enter, Esc and the auto-close timer all ask its
// owner to dispose of it, naming the slot the owner gave it.

#include "app/frame.h"

#include <QPointer>
#include <QStringList>

#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace hv::messaging {

class TFrmHi : public TFrameWindow {
    Q_OBJECT
public:
    static constexpr int DefaultAutoCloseMs = 60000;
    using CloseRequestHandler = std::function<void(qint32 slot)>;

    explicit TFrmHi(QWidget *parent = nullptr, int autoCloseMs = DefaultAutoCloseMs);
    ~TFrmHi() override;

    void ShowText(const QString &text, bool autoClose);
    void ShowLines(const QStringList &lines, bool autoClose);

    // The owner receives each close request later, from its own event loop turn; a request that
    // is still on its way when the owner is destroyed is dropped.
    void SetOwner(QObject *owner, qint32 slot, CloseRequestHandler onCloseRequest);
    template <class Owner> void SetOwner(Owner *owner, qint32 slot, void (Owner::*handler)(qint32))
    {
        SetOwner(owner, slot, [owner, handler](qint32 s) { (owner->*handler)(s); });
    }

    qint32 Slot() const { return FSlot; }
    QString Text() const;
    bool AutoCloseEnabled() const;

    void BtnOkClick();
    void BtnCloseClick() override;

protected:
    // Enter acts as OK and Esc as the close button while this pop-up holds the key hook; the key
    // still reaches its window.
    bool HookKeyPress(QKeyEvent *event) override;
    void PlaceTitleButtons() override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void FormCreate();
    void FormShow() override;
    void FormResize();
    void TmrOffTimer();
    void RequestClose();
    void ClearExtraLines();

    QPointer<QObject> FOwner;
    qint32 FSlot = 0;
    CloseRequestHandler FOnCloseRequest;
    QString FCaption;

    QFrame *PnlMain = nullptr;
    QLabel *LblMent = nullptr;
    QLabel *ImgNotify = nullptr;
    QPushButton *BtnOk = nullptr;
    QTimer *TmrOff = nullptr;
    QList<QLabel *> FExtraLines;
};

} // namespace hv::messaging
