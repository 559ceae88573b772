#include "providers/browserview.h"

#include "providers/browser.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>
#include <utility>

namespace hv::browser {

namespace {

// Chromium's network error codes (net_error_list.h) a user meets most.
QString failureReason(int code)
{
    switch (code) {
    case -102:
        return QStringLiteral("서버가 연결을 거부하였습니다.");
    case -312:
        return QStringLiteral("이 포트의 주소에는 연결할 수 없습니다.");
    case -105:
    case -137:
        return QStringLiteral("서버 주소를 찾을 수 없습니다.");
    case -106:
        return QStringLiteral("네트워크에 연결되어 있지 않습니다.");
    case -7:
    case -118:
        return QStringLiteral("서버가 제때 응답하지 않았습니다.");
    case -100:
    case -101:
    case -324:
        return QStringLiteral("서버가 연결을 끊었습니다.");
    case -107:
    case -113:
    case -200:
    case -201:
    case -202:
    case -203:
    case -207:
        return QStringLiteral("서버의 보안 인증서를 믿을 수 없어 연결하지 않았습니다.");
    default:
        return QString();
    }
}

class TEmbeddedView final : public providers::IBrowserView {
public:
    TEmbeddedView(QWidget *parent, int scriptLimitMs)
        : IBrowserView(parent), FView(new QWebEngineView(parent)), FScriptLimitMs(scriptLimitMs)
    {
        TBrowserHost &host = SharedHost();
        FPage = new QWebEnginePage(host.Profile(), FView);
        FView->setPage(FPage);
        // The engine's English error page gives way to ours.
        FPage->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        connect(FPage, &QWebEnginePage::certificateError, FPage, [&host](QWebEngineCertificateError error) {
            if (ChainEndsInTrusted(error.certificateChain(), error.url().host(), host.TrustedCertificates()))
                error.acceptCertificate();
            else
                error.rejectCertificate();
        });
        // The loading info comes after loadFinished and holds the reason, so the page's end is
        // taken from it.
        connect(FPage, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
            if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && !info.isErrorPage()) {
                FPage->setHtml(LoadFailurePage(info.url().toString(), info.errorCode(), info.errorString()));
                return; // the error page's own load reports the document
            }
            if (info.status() != QWebEngineLoadingInfo::LoadSucceededStatus)
                return;
            FLoadedUrl = FPage->url().toString();
            emit DocumentComplete(FLoadedUrl);
        });
    }

    QWidget *Widget() const override { return FView; }

    void NavigatePost(const QUrl &url, const QByteArray &body, const QByteArray &headers) override
    {
        QWebEngineHttpRequest request(url, QWebEngineHttpRequest::Post);
        request.setPostData(body);
        for (const QByteArray &line : headers.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.setHeader(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }
        FPage->load(request);
    }

    QString LocationUrl() const override { return FLoadedUrl; }

    providers::TScriptResult RunScript(const QString &script) override
    {
        // The answer may come after the page (or this object) went; it then lands nowhere.
        auto answer = std::make_shared<providers::TScriptResult>();
        QEventLoop loop;
        QPointer<QEventLoop> waiting(&loop);
        FPage->runJavaScript(script, [answer, waiting](const QVariant &value) {
            answer->ok = true;
            answer->value = value;
            if (waiting)
                waiting->quit();
        });
        QTimer::singleShot(FScriptLimitMs, &loop, &QEventLoop::quit);
        if (!answer->ok)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!answer->ok)
            answer->error = QStringLiteral("페이지가 답하지 않았습니다.");
        return *answer;
    }

private:
    QWebEngineView *FView;
    QWebEnginePage *FPage;
    int FScriptLimitMs;
    QString FLoadedUrl;
};

} // namespace

QString LoadFailurePage(const QString &url, int errorCode, const QString &errorText)
{
    QString reason = failureReason(errorCode);
    if (reason.isEmpty())
        reason = QStringLiteral("페이지를 불러오지 못했습니다.");
    return QStringLiteral("<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>연결할 수 없습니다</title>"
                          "</head><body style=\"font-family:'맑은 고딕',sans-serif;margin:24px\">"
                          "<h3>페이지에 연결할 수 없습니다</h3><p>%1</p><p>주소: %2</p>"
                          "<p style=\"color:#666\">오류 코드 %3 (%4)</p>"
                          "<p>네트워크와 서버 주소 설정을 확인한 뒤 다시 연결하시기 바랍니다.</p></body></html>")
        .arg(reason.toHtmlEscaped(), QUrl(url).toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toHtmlEscaped(),
             QString::number(errorCode), errorText.toHtmlEscaped());
}

providers::IBrowserView *CreateEmbeddedView(QWidget *parent, int scriptLimitMs)
{
    return new TEmbeddedView(parent, scriptLimitMs);
}

} // namespace hv::browser
