#pragma once
// Small pieces the mock carrier sites build their answers from.

#include "mockserver.h"

namespace hv::test {

// A UTF-8 HTML page; the body is markup as given.
MockReply HtmlPage(const QString &title, const QString &body);
// A 302 to location, optionally setting a cookie.
MockReply Redirect(const QString &location, const QByteArray &cookie = {});
// A value of an application/x-www-form-urlencoded body, decoded.
QString FormValue(const QByteArray &body, const QString &key);
// Whether the request carries the cookie name=value.
bool HasCookie(const RecordedRequest &request, const QByteArray &name, const QByteArray &value);

// A page script function editorText(element): the text an HTML editor holds, read from its markup
// as such an editor shows it: bare line breaks collapse, "<br>" is a line break, tags show
// nothing, character references are their characters.
QString EditorTextScript();

} // namespace hv::test
