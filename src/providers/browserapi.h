#pragma once
// What the providers need of a browser instance, without naming the engine behind it. A window is a
// top-level browser the program keeps hidden or shows; the host keeps the list of every browser
// window the program has open (pages' pop-ups included), which stands for the desktop's window list.

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QUrl;
class QWidget;

namespace hv::providers {

// The answer of a page script: ok is false when the script raised, the page went away or the
// engine did not answer within its bound; error then says why.
struct TScriptResult {
    bool ok = false;
    QVariant value;
    QString error;
};

class IBrowserHost;

class IBrowserWindow : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IBrowserWindow() override = default;

    virtual void Navigate(const QString &url) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool Visible() const = 0;
    virtual void BringToFront() = 0;
    // The caption (the page title). False once the user has closed the window.
    virtual bool ReadCaption(QString &caption) const = 0;
    // The address of the page shown, or being loaded.
    virtual QString LocationUrl() const = 0;
    // Runs a script in the top page and waits (bounded) for its value. pageWorld: in the page's own
    // script context, so its functions are reachable; otherwise in a context of our own that
    // shares the document but not the page's globals.
    virtual TScriptResult RunScript(const QString &script, bool pageWorld) = 0;
    // One key event to the focused element, as a Windows virtual-key code: 0 press, 2 release.
    // Shift, Ctrl and Alt events change the modifiers of the following keys.
    virtual void SendVirtualKey(int virtualKey, int flags) = 0;
    // Whether the page now shown is the engine's error page for a load that failed (a host that
    // does not answer, refuses or resets, a refused certificate); reason is the engine's.
    virtual bool LoadFailed(QString *reason = nullptr) const
    {
        Q_UNUSED(reason)
        return false;
    }
    // Whether the top page is still loading.
    virtual bool Loading() const { return false; }
    // Closes the window the way the program does (no user involved).
    virtual void Quit() = 0;
    virtual bool Closed() const = 0;
    // The host that keeps this window in its list.
    virtual IBrowserHost *Host() const = 0;

signals:
    // A page (not a frame) has finished loading.
    void DocumentComplete(const QString &url);
    // The window has gone: closed by the user, by its page, or by Quit.
    void Quitted();
};

// A browser view shown inside a window of the program (the Google sign-in), on the program's
// browser profile and with its certificate rule. A page that cannot be loaded shows the reason in
// Korean instead of the engine's own error page.
class IBrowserView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IBrowserView() override = default;

    // The view's widget, a child of the window that asked for the view.
    virtual QWidget *Widget() const = 0;
    // Loads the address with a POST body and extra request headers ("Name: value" CR LF lines).
    virtual void NavigatePost(const QUrl &url, const QByteArray &body, const QByteArray &headers) = 0;
    // The address of the page last loaded (the engine's own moves on as soon as a navigation starts).
    virtual QString LocationUrl() const = 0;
    // Runs a script in the page's own context and waits (bounded) for its value.
    virtual TScriptResult RunScript(const QString &script) = 0;

signals:
    // A page has finished loading (the Korean error page included).
    void DocumentComplete(const QString &url);
};

class IBrowserHost {
public:
    virtual ~IBrowserHost() = default;
    // A new top-level browser window, hidden, owned by the host.
    virtual IBrowserWindow *CreateWindow() = 0;
    // Every browser window open now, oldest first.
    virtual QList<IBrowserWindow *> Windows() const = 0;
    // Pop-up allow list: pages of a host that matches an entry ("*.example.com" also matches
    // "example.com") may open windows.
    virtual void AllowPopups(const QString &pattern) = 0;
    virtual void DisallowPopups(const QString &pattern) = 0;
    virtual bool PopupsAllowed(const QString &pattern) const = 0;
    // Dialog boxes of the program (page alerts among them) whose caption is exactly caption:
    // answers the first one with Enter and returns true; false when none is open.
    virtual bool AnswerDialog(const QString &caption) = 0;
    // Whether such a dialog box is open; nothing is answered.
    virtual bool DialogOpen(const QString &caption) const
    {
        Q_UNUSED(caption)
        return false;
    }
    // A notice the user acknowledges (information icon).
    virtual void ShowNotice(const QString &text, const QString &caption) = 0;
};

// A document of a browser window: the top page, or a frame reached from it step by step. The
// steps are page-script values: {"iframe": name} for an inline frame found by name or id, and
// {"frame": index or name} for an entry of the frames collection.
struct TDocument {
    QPointer<IBrowserWindow> Window;
    QJsonArray Steps;
    // When set ("scheme://host[:port]"), page operations act only while the document at the end of
    // the steps is of exactly this origin; on any other they fail and change nothing.
    QString Origin;

    bool isNull() const { return Window.isNull() || Window->Closed(); }
};

} // namespace hv::providers
