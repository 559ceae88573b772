#include "mockpages.h"

#include <QUrlQuery>

namespace hv::test {

MockReply HtmlPage(const QString &title, const QString &body)
{
    return MockReply::ok(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
                                        "</head><body>%2</body></html>")
                             .arg(title.toHtmlEscaped(), body)
                             .toUtf8(),
                         "text/html; charset=utf-8");
}

MockReply Redirect(const QString &location, const QByteArray &cookie)
{
    MockReply reply;
    reply.status = 302;
    reply.headers.append({"Location", location.toUtf8()});
    if (!cookie.isEmpty())
        reply.headers.append({"Set-Cookie", cookie});
    return reply;
}

QString FormValue(const QByteArray &body, const QString &key)
{
    QByteArray text = body;
    // Has to run before percent-decoding: "a+b%2Bc" becomes "a b+c", while a later replacement
    // would also lose the real plus.
    text.replace('+', ' ');
    return QUrlQuery(QString::fromLatin1(text)).queryItemValue(key, QUrl::FullyDecoded);
}

bool HasCookie(const RecordedRequest &request, const QByteArray &name, const QByteArray &value)
{
    const QList<QByteArray> cookies = request.headers.value("cookie").split(';');
    // Browsers join cookies with "; ", so later pieces start with a blank that must be trimmed.
    for (const QByteArray &cookie : cookies)
        if (cookie.trimmed() == name + '=' + value)
            return true;
    return false;
}

QString EditorTextScript()
{
    return QStringLiteral(
        "function editorText(e) {"
        "  var h = e.innerHTML.replace(/[\\r\\n]+/g, ' ').replace(/<br\\s*\\/?>/gi, '\\n')"
        "    .replace(/<[^>]*>/g, '');"
        "  var t = document.createElement('textarea'); t.innerHTML = h; return t.value;"
        "}");
}

} // namespace hv::test
