/*
 * Records what session code asks of a browser and answers at once, with no event loop or page
 * needed. A test adds windows to the host, sets their public fields or OpenDialogs, and afterwards
 * reads the recorded lists and counters. The host owns the windows until it is destroyed itself,
 * even those that have quit.
 */
#pragma once
// A browser host without an engine: windows that hold an address and a caption, and count what
// was done to them. For the session logic that needs no page.

#include "providers/browserapi.h"

#include <QStringList>

namespace hv::test {

class FakeWindow final : public providers::IBrowserWindow {
public:
    explicit FakeWindow(providers::IBrowserHost *host) : FHost(host) {}
    void Navigate(const QString &url) override
    {
        Navigations.append(url);
        Url = url;
    }
    void SetVisible(bool visible) override { Shown = visible; }
    bool Visible() const override { return Shown; }
    void BringToFront() override { ++FrontCount; }
    // A closed window returns false and leaves the caller's string as it was.
    bool ReadCaption(QString &caption) const override
    {
        if (IsClosed)
            return false;
        caption = Caption;
        return true;
    }
    QString LocationUrl() const override { return IsClosed ? QString() : Url; }
    // The script is only noted. The first member of the result is set to true and the rest stay
    // empty, so no script fails here.
    providers::TScriptResult RunScript(const QString &script, bool) override
    {
        Scripts.append(script);
        return {true, {}, {}};
    }
    void SendVirtualKey(int, int) override {}
    // Quitted is emitted once, however often this is called; the flag is set first, so a slot
    // already sees the window as closed.
    void Quit() override
    {
        if (IsClosed)
            return;
        IsClosed = true;
        emit Quitted();
    }
    bool Closed() const override { return IsClosed; }
    providers::IBrowserHost *Host() const override { return FHost; }

    QString Url, Caption;
    QStringList Navigations, Scripts;
    bool Shown = false, IsClosed = false;
    int FrontCount = 0;

private:
    providers::IBrowserHost *FHost;
};

class FakeHost final : public providers::IBrowserHost {
public:
    // Closed windows stay in All until here, so pointers held by a test remain good for the host's
    // lifetime.
    ~FakeHost() override { qDeleteAll(All); }
    providers::IBrowserWindow *CreateWindow() override { return Add(QString()); }
    FakeWindow *Add(const QString &url, const QString &caption = {})
    {
        auto *w = new FakeWindow(this);
        w->Url = url;
        w->Caption = caption;
        All.append(w);
        return w;
    }
    // Builds a new list of the open windows only, so a caller may quit windows while going through
    // it.
    QList<providers::IBrowserWindow *> Windows() const override
    {
        QList<providers::IBrowserWindow *> open;
        for (FakeWindow *w : All)
            if (!w->IsClosed)
                open.append(w);
        return open;
    }
    void AllowPopups(const QString &p) override { Allowed.append(p); }
    void DisallowPopups(const QString &p) override { Allowed.removeAll(p); }
    bool PopupsAllowed(const QString &p) const override { return Allowed.contains(p); }
    // Each listed dialog can be answered once, since it is then removed. Searches also counts the
    // tries that find nothing.
    bool AnswerDialog(const QString &caption) override
    {
        ++Searches;
        if (!OpenDialogs.contains(caption))
            return false;
        OpenDialogs.removeOne(caption);
        return true;
    }
    void ShowNotice(const QString &text, const QString &) override { Notices.append(text); }

    QList<FakeWindow *> All;
    QStringList Allowed, OpenDialogs, Notices;
    int Searches = 0;
};

} // namespace hv::test
