#pragma once
// TFrmSMS: the compose and send window. It keeps the message within the byte limit, holds up to
// ten recipients, chooses which account's provider session is current, hands the send to it and
// records what was sent. The main window creates it once and keeps it; closing only hides it.

#include "messaging/accountsessions.h"
#include "messaging/compose.h"
#include "messaging/composehost.h"

#include "addressbook/addresssession.h"
#include "addressbook/records.h"
#include "app/clock.h"
#include "app/data.h"
#include "app/edittable.h"
#include "app/frame.h"
#include "providers/smsobj.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>

#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
class QToolButton;

namespace hv {
class TPhoneEdit;
}

namespace hv::messaging {

class TAddressPanel;

class TFrmHi;
class TSentPanel;

struct TSmsContext {
    QString ProgramFolder;
    TSettings *settings = nullptr;               // the shared settings when null
    QList<providers::TSMSObj *> sessions;        // every provider session of the run
    addressbook::TPersonList *persons = nullptr; // the shared contact list when null
    addressbook::TGroupList *groups = nullptr;   // the shared group list when null
    const Clock *clock = nullptr;                // the system clock when null
    // The account settings window on a tab; true when it was closed with OK.
    std::function<bool(int tab)> openAccountSettings;
    // The address book window; true when it was closed with OK.
    std::function<bool()> openAddressBook;
    // The contact dialog that puts a number into the address book (none: the panel offers none),
    // given the contact's groups in the committed member files.
    addressbook::TEditContact editContact;
    addressbook::TGeocoder geocoder; // the web geocoder when empty
    // Whether the main window still exists, and how the program ends when it does not.
    std::function<bool()> mainWindowAlive;
    std::function<void()> quitApplication;
    int clockIntervalMs = 1000;
    int popupCloseDelayMs = 100;
};

class TFrmSMS : public TFrameWindow, public TComposeHost, private TAccountSessionsHost {
    Q_OBJECT
public:
    static constexpr int PopupSlots = 20;

    explicit TFrmSMS(TSmsContext context, QWidget *parent = nullptr);
    ~TFrmSMS() override; // FormDestroy

    // --- what other windows use ---
    bool AddRecipient(const QString &name, const QString &number) override;
    void RefreshRecipients() override;
    void ReuseMessage(const QString &text) override;
    bool AddToAddressBook(const QString &number, QString &name) override;
    QString Caption() const override { return windowTitle(); }
    void HandOver(const QString &name, const QString &number, const QString &text);
    void PopupMessage(const QString &text);
    void SaveContactsAndRefresh(bool write);
    // The account settings window ends the current session before a test connection (its
    // account is closed), and after OK ends it when its account is no longer as saved.
    void EndCurrentSession();
    void CheckCurrentSession();
    // The account window tests an account through the session: the session's log-in and failure
    // are that window's while it is open.
    void TestConnecting(providers::TSMSObj *session);

    const TRecipientList &Recipients() const { return FRecipients; }
    providers::TSMSObj *CurrentSession() const { return FSessions.current(); }
    QString StatusText(int panel) const;
    int MessageLimit() const;
    TSentPanel *sentPanel() const { return PnlSent; }
    TAddressPanel *addressPanel() const { return PnlAddress; }
    // The pop-ups of the ring still open.
    QList<TFrmHi *> Popups() const;

    // --- handlers ---
    void MmContentChange();
    void BtnSendClick();
    void BtnConnectClick();
    void BtnConfigureClick();
    void BtnResetClick();
    void BtnSpecialClick();
    void BtnSendListClick();
    void BtnAddrClick();
    void BtnTakeDelClick();
    void BtnRowsClick();
    void BtnOpenClick();
    void SessionAlarm(providers::TSMSObj *session, int count);
    void SessionClose(providers::TSMSObj *session);
    void SessionStatus(providers::TSMSObj *session, const QString &text);
    void SessionError(providers::TSMSObj *session, const QString &text);

protected:
    bool HookKeyPress(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void FormCreate();
    void CreateLayout();
    void CreateSideMenu();
    void InstallSessionHandlers();
    // --- what the account sessions show ---
    void CountReported(providers::TSMSObj *session) override;
    void ConnectionStarting(providers::TSMSObj *session) override;
    void SendFinished(providers::TSMSObj *session) override;
    void LoggedIn(providers::TSMSObj *session, int count) override;
    void NothingLeft(providers::TSMSObj *session) override;
    bool SendWaiting() const override;
    void PressSend() override;
    void NoAccountLeft() override;
    void BringToFront() override;
    void AskForAccount() override;
    void SendBatch(const QStringList &numbers, const QString &sender, const QString &text);
    void SendCompleted();
    void OpenAccountSettings(int tab);
    void TmrAppTimer();
    void HiCloseRequest(qint32 slot);
    void SelectTab(int index);
    void HygDataClick(const QModelIndex &index);
    void HygDataTitleClick(int column);
    void HygDataEdited(QTableWidgetItem *item);
    void HygDataDrop(const QString &source);
    void CommitRecipientEdit();
    void SetStatus(int panel, const QString &text);
    void OpenLink(int slot);
    TSettings &settings() const;

    TSmsContext FContext;
    addressbook::TPersonList &FPersons;
    addressbook::TGroupList &FGroups;
    const Clock &FClock;
    TAccountSessions FSessions;

    TRecipientList FRecipients;
    QStringList FBatch;
    QString FPendingSender;
    QString FPendingText;
    int FSendPresses = 0;
    bool FDestroying = false;
    bool FRefreshing = false;
    bool FAccountWindowOpen = false; // it takes the sessions' events while it is open
    bool FSenderChosen = false;      // the operator typed or chose the sender number
    int FNameDirection = 1;
    struct TShowData {
        QPointer<TFrmHi> window;
        QString text;
    };
    std::array<TShowData, PopupSlots> FPopups;
    int FPopupCount = 0;

    QToolButton *BtnAddr = nullptr;
    QToolButton *BtnConnect = nullptr;
    QToolButton *BtnConfigure = nullptr;
    QPlainTextEdit *MmContent = nullptr;
    QLabel *LblLong = nullptr;
    QPushButton *BtnReset = nullptr;
    QPushButton *BtnSpecial = nullptr;
    QLabel *LblSender = nullptr;
    TPhoneEdit *EdSender = nullptr;
    TTitleButton *BtnSendList = nullptr;
    QToolButton *BtnSend = nullptr;
    QLabel *LblCapture = nullptr;
    QCheckBox *CheckAll = nullptr;
    TEditTable *HygData = nullptr;
    QPushButton *BtnTakeDel = nullptr;
    QLabel *LblRows = nullptr;
    QLineEdit *EdRows = nullptr;
    QPushButton *BtnRows = nullptr;
    QTabBar *MDTabSet = nullptr;
    TAddressPanel *PnlAddress = nullptr;
    TSentPanel *PnlSent = nullptr;
    QLabel *StatusPanels[3] = {};
    QWidget *PnlOpen = nullptr;
    TTitleButton *BtnOpen = nullptr;
    QWidget *PnlMenu = nullptr;
    QTimer *TmrApp = nullptr;
};

} // namespace hv::messaging
