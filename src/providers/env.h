#pragma once
// TFrmSMSEnv: the message part's settings window. Three tabs: the operator's own details, the free
// message accounts (a grid whose rows can be test-connected through their sessions), and the
// Google account. Nothing is stored before OK; closing drops the edits but not the connections
// made meanwhile.

#include "app/data.h"
#include "app/frame.h"
#include "app/net.h"
#include "providers/browserapi.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTableWidget;

namespace hv {
class TPhoneEdit;
}

namespace hv::providers {

class TSMSObj;

struct TSMSEnvContext {
    QString ProgramFolder;
    // The four sessions, in the order they were made.
    QList<TSMSObj *> Sessions;
    // Session of an account type (none for an unknown one).
    std::function<TSMSObj *(int type)> SessionForType;
    IBrowserHost *Host = nullptr;
    std::function<GeoPosition(const QString &)> Geocode = [](const QString &a) { return hv::Geocode(a); };
    // The message window ends its current connection (before a test connection), and checks it
    // against the saved accounts (after OK).
    std::function<void()> StopCurrentConnection;
    std::function<void()> CheckCurrentConnection;
    // A test connection starts through the session: while this window is open, the session's
    // log-in and failure are this window's, not the message window's.
    std::function<void(TSMSObj *)> TestConnecting;
    // Where the autostart entry goes (empty: the user's configuration folder).
    QString AutostartConfigHome;
    QString ExecutablePath;
};

// Links the context to the message window that opens the account window (any window with
// EndCurrentSession, CheckCurrentSession and TestConnecting); a window gone meanwhile is left alone.
template <class MessageWindow> void LinkMessageWindow(TSMSEnvContext &context, MessageWindow *window)
{
    const QPointer<MessageWindow> linked(window);
    context.StopCurrentConnection = [linked] {
        if (linked)
            linked->EndCurrentSession();
    };
    context.CheckCurrentConnection = [linked] {
        if (linked)
            linked->CheckCurrentSession();
    };
    context.TestConnecting = [linked](TSMSObj *session) {
        if (linked)
            linked->TestConnecting(session);
    };
}

class TFrmSMSEnv : public TFrameWindow {
    Q_OBJECT
public:
    explicit TFrmSMSEnv(const TSMSEnvContext &context, QWidget *parent = nullptr,
                        TSettings &settings = Settings());
    ~TFrmSMSEnv() override;

    void SelectTab(int index);

    // One entry per account row.
    struct TEntry {
        bool Connecting = false;
        TAccountRec Account;
    };
    const QList<TEntry> &Entries() const { return FAccounts; }

    QTabBar *MDTabSet;
    QStackedWidget *Pages;
    QWidget *PnlMyInfo;
    QWidget *PnlSMS;
    QWidget *PnlGoogle;
    TPhoneEdit *EdMyPhone;
    TPhoneEdit *EdCell;
    QLineEdit *EdAddress;
    QPushButton *BtnMap;
    QCheckBox *ChkWindow;
    QPushButton *BtnDel;
    QPushButton *BtnAdd;
    QCheckBox *CheckAll;
    QTableWidget *HygSMS;
    QLabel *StatusBar;
    QLineEdit *EdGoogle;
    QLineEdit *EdGooglePw;
    QPushButton *BtnOk;
    QTimer *Timer;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void MDTabSetTabSelected(int index);
    bool CellEditorOpen() const;
    void FillGrid();
    void FillRow(int gridRow);
    void HygSMSCellEdited(int gridRow, int column);
    void HygSMSSelectCell(int gridRow, int column);
    void BtnAddClick();
    void BtnDelClick();
    void BtnOkClick();
    void BtnMapClick();
    void CheckAllClick(bool on);
    void TimerTimer();
    void EdCellExit();
    void EdAddressChange();
    void AccountAlarm(TSMSObj *sender, int count);
    void AccountClose(TSMSObj *sender);
    void AccountStatus(TSMSObj *sender, const QString &text);
    void AccountError(TSMSObj *sender, const QString &text);
    int EntryOf(TSMSObj *session) const;
    QString SignUpPage(int type) const;
    void CommitCurrentCell();

    TSMSEnvContext FContext;
    TSettings &FSettings;
    QList<TEntry> FAccounts;
    bool FConnectBusy = false;
    QPointer<TSMSObj> FConnectingProvider;
    QPointer<IBrowserWindow> FMapBrowser;
    QPointer<IBrowserWindow> FSignUpBrowser;
    bool FMapStarted = false;
    int FDragRow = -1;
    QPoint FPressPos;
    bool FFilling = false;
    QList<QMetaObject::Connection> FHandlers;
};

} // namespace hv::providers
