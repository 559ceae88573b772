#include "providers/common.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QVariantMap>

namespace hv::providers {

namespace {

// Finds the document at the end of the steps from the top document; null when a step leads
// nowhere. Inline frames are reached only when their page is of the same origin.
const char *const ResolveDocument = R"JS(
function hvDoc(steps) {
  var d = document;
  for (var i = 0; i < steps.length; i++) {
    var s = steps[i];
    if (!d) return null;
    if (Object.prototype.hasOwnProperty.call(s, 'iframe')) {
      var e = null, all = d.all;
      for (var k = 0; k < all.length; k++) {
        var x = all[k];
        if (x.id === s.iframe || x.getAttribute('name') === s.iframe) { e = x; break; }
      }
      if (!e || e.tagName !== 'IFRAME') return null;
      try { d = e.contentDocument; } catch (err) { return null; }
    } else {
      var w = d.defaultView ? d.defaultView.frames[s.frame] : null;
      if (!w) return null;
      try { d = w.document; } catch (err) { return null; }
    }
  }
  return d;
}
)JS";

// Runs body (which sees the document as d and returns a value) on the document. In our own
// script context unless pageWorld.
TScriptResult onDocument(const TDocument &document, const QString &body, bool pageWorld = false)
{
    if (document.isNull())
        return {false, {}, QStringLiteral("no document")};
    // The origin is checked in the same script that acts, so a page that has gone elsewhere in
    // between is never acted on.
    const QString originCheck =
        document.Origin.isEmpty()
            ? QString()
            : QStringLiteral("if (d.location.origin !== %1) return {elsewhere: true};\n")
                  .arg(JsLiteral(document.Origin));
    const QString script =
        QStringLiteral("(function(){%1\nvar d = hvDoc(%2);\nif (!d) return {nodoc: true};\n%3"
                       "return {v: (function(d){%4\n})(d)};})()")
            .arg(QLatin1String(ResolveDocument),
                 QString::fromUtf8(QJsonDocument(document.Steps).toJson(QJsonDocument::Compact)), originCheck,
                 body);
    TScriptResult result = document.Window->RunScript(script, pageWorld);
    if (!result.ok)
        return result;
    const QVariantMap answer = result.value.toMap();
    if (answer.contains(QStringLiteral("nodoc")))
        return {false, {}, QStringLiteral("the frame cannot be reached")};
    if (answer.contains(QStringLiteral("elsewhere")))
        return {false, {}, QStringLiteral("the document is of another origin")};
    result.value = answer.value(QStringLiteral("v"));
    return result;
}

void wrongPage(const TDocument &document)
{
    if (!document.isNull() && document.Window->Host())
        document.Window->Host()->ShowNotice(WrongPageText, QString());
}

// Walks elements of a tag below the body; the answer is {nobody: true} without a body.
bool walkBody(const TDocument &document, const QString &tag, const QString &test, const QString &action,
              QVariant *answer = nullptr)
{
    // test and action are pasted in as code that sees the element as e, so outside text in them
    // must have passed through JsLiteral. An action that returns ends the walk at the first match;
    // an exception on one element is swallowed and the next is tried. Without a match the answer
    // is an empty object, and walkBody still returns true.
    const QString body = QStringLiteral("if (!d.body) return {nobody: true};\n"
                                        "var list = d.body.getElementsByTagName(%1);\n"
                                        "for (var i = 0; i < list.length; i++) {\n"
                                        "  var e = list[i];\n"
                                        "  try { if (%2) { %3 } } catch (err) {}\n"
                                        "}\n"
                                        "return {};")
                             .arg(JsLiteral(tag), test, action);
    const TScriptResult result = onDocument(document, body);
    if (!result.ok)
        return false;
    const QVariantMap map = result.value.toMap();
    if (map.contains(QStringLiteral("nobody"))) {
        wrongPage(document);
        return false;
    }
    if (answer)
        *answer = map.value(QStringLiteral("value"));
    return true;
}

// A property of the element with that id, as text; false when there is no such element.
bool readById(const TDocument &document, const QString &id, const char *property, QString &text)
{
    // The property travels inside an object, so an existing element with empty text gives true,
    // while a missing one gives null and thus a map without p.
    const TScriptResult result = onDocument(
        document, QStringLiteral("var e = d.getElementById(%1); return e ? {p: String(e[%2])} : null;")
                      .arg(JsLiteral(id), JsLiteral(QLatin1String(property))));
    const QVariantMap map = result.value.toMap();
    if (!result.ok || !map.contains(QStringLiteral("p")))
        return false;
    text = map.value(QStringLiteral("p")).toString();
    return true;
}

} // namespace

QString JsLiteral(const QJsonValue &value)
{
    // The document class takes only arrays and objects at the top, so the value is wrapped in an
    // array and the brackets are cut off: hello becomes ["hello"], 9 bytes, of which the middle 7
    // remain, quotes included.
    QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Without the array brackets; the line and paragraph separators as escapes too, so the
    // literal stays one line for any script engine.
    QString literal = QString::fromUtf8(json.mid(1, json.size() - 2));
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    literal.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return literal;
}

TDocument TopDocument(IBrowserWindow *browser)
{
    TDocument document;
    document.Window = browser;
    return document;
}

void NavigateTo(IBrowserWindow *browser, const QString &url, bool show)
{
    if (!browser)
        return;
    browser->Navigate(url);
    browser->SetVisible(show);
    if (show)
        browser->BringToFront();
}

TDocument GetIFrameDocument(const TDocument &document, const QString &frameName)
{
    TDocument frame = document;
    frame.Steps.append(QJsonObject{{QStringLiteral("iframe"), frameName}});
    // A trial run that only shows the step can be followed. Later calls follow it again, so they
    // can still fail once the frame is gone, and after a reload they see its new page.
    const TScriptResult result = onDocument(frame, QStringLiteral("return true;"));
    if (!result.ok)
        return {};
    return frame;
}

bool GetFrameDocument(TDocument &document, const QJsonValue &index, QString &html)
{
    html.clear();
    // Works on a copy, so a failed step leaves the caller's path alone. Successful calls add up:
    // index 0 and then 1 lead to the second frame inside the first.
    TDocument frame = document;
    frame.Steps.append(QJsonObject{{QStringLiteral("frame"), index}});
    const TScriptResult result =
        onDocument(frame, QStringLiteral("var root = d.body ? d.body.parentElement : d.documentElement;\n"
                                         "if (!root || !root.innerText) return '';\n"
                                         "return root.outerHTML;"));
    if (!result.ok)
        return false;
    document = frame;
    html = result.value.toString();
    return true;
}

bool AccessInput(const TDocument &document, const QString &name, const QString &value, QString &current)
{
    current.clear();
    QVariant answer;
    // An empty value selects reading, so a field cannot be cleared this way. After a write current
    // stays empty.
    const QString action = value.isEmpty()
                               ? QStringLiteral("return {value: String(e.value)};")
                               : QStringLiteral("e.value = %1; return {value: ''};").arg(JsLiteral(value));
    // True does not prove that the input exists: without a match the answer is empty, and so is
    // current.
    if (!walkBody(document, QStringLiteral("INPUT"),
                  QStringLiteral("e.getAttribute('name') === %1").arg(JsLiteral(name)), action, &answer))
        return false;
    if (value.isEmpty())
        current = answer.toString();
    return true;
}

bool SetTextArea(const TDocument &document, const QString &name, const QString &value)
{
    return walkBody(document, QStringLiteral("TEXTAREA"),
                    QStringLiteral("e.getAttribute('name') === %1").arg(JsLiteral(name)),
                    QStringLiteral("e.value = %1; return {};").arg(JsLiteral(value)));
}

bool ClickByClassName(const TDocument &document, const QString &className)
{
    // The whole attribute is compared, so btn does not match an element whose class text is btn
    // on.
    return walkBody(document, QStringLiteral("*"),
                    QStringLiteral("(e.getAttribute('class') || '') === %1").arg(JsLiteral(className)),
                    QStringLiteral("e.click(); return {};"));
}

void BodyHtml(const TDocument &document, QString &html)
{
    const TScriptResult result =
        onDocument(document, QStringLiteral("return d.body ? d.body.innerHTML : '';"));
    html = result.ok ? result.value.toString() : QString();
}

TScriptResult RunPageScript(const TDocument &document, const QString &script)
{
    // An indirect eval in the document's window: the page's globals, as the page's own scripts.
    return onDocument(document, QStringLiteral("return d.defaultView.eval(%1);").arg(JsLiteral(script)),
                      true);
}

bool ReadValueById(const TDocument &document, const QString &id, QString &value)
{
    return readById(document, id, "value", value);
}

bool WriteValueById(const TDocument &document, const QString &id, const QString &value)
{
    const TScriptResult result = onDocument(
        document, QStringLiteral("var e = d.getElementById(%1); if (!e) return false; e.value = %2; "
                                 "return true;")
                      .arg(JsLiteral(id), JsLiteral(value)));
    return result.ok && result.value.toBool();
}

bool InnerHtmlById(const TDocument &document, const QString &id, QString &html)
{
    return readById(document, id, "innerHTML", html);
}

bool WriteValueByName(const TDocument &document, const QString &name, const QString &value)
{
    // An id counts as well as a name, on an element of whatever tag, and the first in document
    // order wins.
    const TScriptResult result = onDocument(
        document,
        QStringLiteral("var all = d.all;\n"
                       "for (var k = 0; k < all.length; k++) {\n"
                       "  var x = all[k];\n"
                       "  if (x.id === %1 || x.getAttribute('name') === %1) { x.value = %2; return true; }\n"
                       "}\n"
                       "return false;")
            .arg(JsLiteral(name), JsLiteral(value)));
    return result.ok && result.value.toBool();
}

QString OriginOf(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return {};
    QUrl origin;
    origin.setScheme(url.scheme().toLower());
    origin.setHost(url.host());
    const int port = url.port();
    const bool defaultPort = (origin.scheme() == QLatin1String("https") && port == 443) ||
                             (origin.scheme() == QLatin1String("http") && port == 80);
    origin.setPort(defaultPort ? -1 : port);
    return origin.toString(QUrl::FullyEncoded);
}

QString DocumentOrigin(const TDocument &document)
{
    TDocument any = document;
    any.Origin.clear();
    const TScriptResult result = onDocument(any, QStringLiteral("return String(d.location.origin);"));
    return result.ok ? result.value.toString() : QString();
}

bool FocusFormField(const TDocument &document, const QString &formName, const QString &fieldName)
{
    const TScriptResult result =
        onDocument(document, QStringLiteral("var f = d.forms[%1]; var e = f ? f.elements[%2] : null;"
                                            " if (e) e.focus(); return !!e;")
                                 .arg(JsLiteral(formName), JsLiteral(fieldName)));
    return result.ok && result.value.toBool();
}

QString DocumentCookie(const TDocument &document)
{
    const TScriptResult result = onDocument(document, QStringLiteral("return d.cookie;"));
    return result.ok ? result.value.toString() : QString();
}

bool ScrollHalfScreen(const TDocument &document)
{
    // The user has moved on the page (scrolled it, or put the caret in one of its fields), or a
    // field is in view already: the page stays where it is, with the form the user is at.
    const TScriptResult result = onDocument(
        document,
        QStringLiteral(
            "var w = d.defaultView, a = d.activeElement;"
            "if (w.scrollX || w.scrollY || (a && a !== d.body && a !== d.documentElement)) return false;"
            "var fields = d.querySelectorAll('input:not([type]), input[type=text], input[type=password]');"
            "for (var i = 0; i < fields.length; ++i) {"
            "  var r = fields[i].getBoundingClientRect();"
            "  if (r.width > 0 && r.height > 0 && r.top >= 0 && r.bottom <= w.innerHeight) return false;"
            "}"
            "w.scrollBy(0, Math.floor(screen.height / 2)); return true;"));
    return result.ok && result.value.toBool();
}

bool OpenBrowserWindow(IBrowserHost *host, QPointer<IBrowserWindow> &reference, const QString &url,
                       bool renavigate, bool plain)
{
    Q_UNUSED(plain)
    bool reused = false;
    if (!reference || reference->Closed()) {
        // A closed window may not be deleted yet, so the pointer can still be set; it is cleared
        // for the test after the search.
        reference = nullptr;
        for (IBrowserWindow *window : host->Windows()) {
            const QString location = window->LocationUrl();
            // The wanted address must contain the window's, not the other way round, so a window
            // at a shorter form of url is taken. An empty location is left out because every text
            // contains the empty one.
            if (!window->Closed() && !location.isEmpty() && url.contains(location)) {
                reference = window;
                reused = true;
                break;
            }
        }
        if (!reference) {
            reference = host->CreateWindow();
            reference->Navigate(url);
            reference->SetVisible(true);
        }
    }
    // In an http address 7 of the 12 characters are the scheme and slashes, which leaves 5 of the
    // host to compare. A window with no address yet is not sent again, since empty text occurs in
    // url.
    if (renavigate && !url.contains(reference->LocationUrl().left(12)))
        reference->Navigate(url);
    reference->BringToFront();
    // False also when the caller's own reference was still open: only a window picked from the
    // host's list counts as reused.
    return reused;
}

void NavigateBrowserWindow(IBrowserWindow *window, const QString &url)
{
    if (!window)
        return;
    window->Navigate(url);
    window->BringToFront();
}

QString HostOfSetting(const QString &hostSetting)
{
    // The scheme is needed for parsing, as QUrl would otherwise take the part before the colon for
    // one. With it, m.example:8080 gives m.example.
    return QUrl(QStringLiteral("http://") + hostSetting).host();
}

QString EditorHtml(const QString &message)
{
    QString html;
    html.reserve(message.size() + 16);
    for (qsizetype i = 0; i < message.size(); ++i) {
        const QChar c = message.at(i);
        switch (c.unicode()) {
        case '&':
            html += QStringLiteral("&amp;");
            break;
        case '<':
            html += QStringLiteral("&lt;");
            break;
        case '>':
            html += QStringLiteral("&gt;");
            break;
        case '"':
            html += QStringLiteral("&quot;");
            break;
        case '\'':
            html += QStringLiteral("&#39;");
            break;
        case '\r':
            if (i + 1 < message.size() && message.at(i + 1) == u'\n')
                ++i;
            html += QStringLiteral("<br>");
            break;
        case '\n':
            html += QStringLiteral("<br>");
            break;
        default:
            html += c;
        }
    }
    return html;
}

} // namespace hv::providers
