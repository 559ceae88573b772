/*
 * Embeds a web page in a window, posts a form to it and reads the loaded document back.
 * NavigatePost only starts a load; when it ends, the address is recorded and DocumentComplete is
 * emitted, and LocationUrl, BodyHtml and ElementValue then describe that page. The last two block
 * in run(), which waits in a nested event loop for the engine's script answer.
 */
#include "addressbook/signinpage.h"

#include "providers/browser.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace hv::addressbook {

TWebSignInPage::TWebSignInPage(QWidget *parent, int scriptLimitMs)
    : ISignInPage(parent), FView(new QWebEngineView(parent)), FScriptLimitMs(scriptLimitMs)
{
    browser::TBrowserHost &host = browser::SharedHost();
    // The page is a child of the view and the view a child of the parent widget, so the destructor
    // deletes nothing itself.
    FPage = new QWebEnginePage(host.Profile(), FView);
    FView->setPage(FPage);
    connect(FPage, &QWebEnginePage::certificateError, FPage, [&host](QWebEngineCertificateError error) {
        if (browser::ChainEndsInTrusted(error.certificateChain(), error.url().host(),
                                        host.TrustedCertificates()))
            error.acceptCertificate();
        else
            error.rejectCertificate();
    });
    // The success flag is ignored, so a failed load is announced too; the address is stored first
    // so that slots of DocumentComplete already see it.
    connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool) {
        FLoadedUrl = FPage->url().toString();
        emit DocumentComplete();
    });
}

TWebSignInPage::~TWebSignInPage() = default;

QWidget *TWebSignInPage::widget()
{
    return FView;
}

void TWebSignInPage::NavigatePost(const QUrl &url, const QByteArray &body, const QByteArray &headers)
{
    QWebEngineHttpRequest request(url, QWebEngineHttpRequest::Post);
    request.setPostData(body);
    for (const QByteArray &line : headers.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // Lines with no colon or no name are dropped; only the first colon cuts, so "Name: a:b"
        // gives the value "a:b".
        if (colon > 0)
            request.setHeader(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    FPage->load(request);
}

QString TWebSignInPage::LocationUrl() const
{
    return FLoadedUrl;
}

QVariant TWebSignInPage::run(const QString &script, bool *ok) const
{
    // The answer may come after the page (or this object) went; it then lands nowhere.
    auto answer = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    FPage->runJavaScript(script, [answer, waiting](const QVariant &value) {
        *answer = {true, value};
        if (waiting)
            waiting->quit();
    });
    QTimer::singleShot(FScriptLimitMs, &loop, &QEventLoop::quit);
    // An answer that came during the call has already asked the loop to quit, which has no effect
    // before exec; starting the loop then would wait out the whole limit.
    if (!answer->first)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (ok)
        *ok = answer->first;
    return answer->second;
}

QString TWebSignInPage::BodyHtml() const
{
    return run(QStringLiteral("document.body ? document.body.innerHTML : ''")).toString();
}

bool TWebSignInPage::ElementValue(const QString &id, QString &value) const
{
    // The id goes in as a JSON string, never as script text.
    const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact));
    bool ok = false;
    const QVariant found =
        run(QStringLiteral("(function(){var e=document.getElementById(%1[0]);"
                           "return e ? (e.value !== undefined ? e.value : e.textContent) : null;})()")
                .arg(literal),
            &ok);
    // A missing element gives null, and a timeout no answer: both return false and leave value
    // untouched. An empty field gives true and an empty string.
    if (!ok || !found.isValid() || found.isNull())
        return false;
    value = found.toString();
    return true;
}

void TWebSignInPage::ScrollToBottom()
{
    FPage->runJavaScript(
        QStringLiteral("if (document.body) window.scrollTo(0, document.body.scrollHeight);"));
}

} // namespace hv::addressbook
