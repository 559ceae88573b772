#pragma once
// Page operations shared by the providers. They work on a document of a browser window (the top
// page or a frame reached from it) through page scripts; every value that comes from outside (ids,
// numbers, message text, names) enters a script as a JSON-encoded literal, so no text can change
// what a script does. All of them run on the GUI thread and keep no reference.

#include "providers/browserapi.h"

#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QUrl>

namespace hv::providers {

// The text shown when a page has no body to work on.
inline const QString WrongPageText = QStringLiteral("잘못된 페이지입니다!");

// A JavaScript literal of a value (JSON encoding, which is valid JavaScript).
QString JsLiteral(const QJsonValue &value);

// The top document of a window (a null document without a window).
TDocument TopDocument(IBrowserWindow *browser);

// Nothing without a browser. Navigates, sets the visibility and, when shown, brings the window to
// the foreground.
void NavigateTo(IBrowserWindow *browser, const QString &url, bool show);

// The document of the inline frame that the document's first element with that name or id is;
// a null document when there is none, it is no inline frame, or its page cannot be reached.
TDocument GetIFrameDocument(const TDocument &document, const QString &frameName);

// Entry `index` (a number or a name) of the document's frames collection replaces the document;
// html becomes the outer HTML of its root element, empty when its text is empty or unreadable.
// Returns false (document unchanged, html empty) when there is no such frame.
bool GetFrameDocument(TDocument &document, const QJsonValue &index, QString &html);

// The first INPUT below the body whose name attribute equals name exactly: a non-empty value is
// written to it, an empty one reads its value into current (cleared first). False on a page
// without a body (after the wrong-page notice) or when the page did not answer.
bool AccessInput(const TDocument &document, const QString &name, const QString &value, QString &current);
// As AccessInput over the TEXTAREA elements, always writing (an empty value too).
bool SetTextArea(const TDocument &document, const QString &name, const QString &value);
// Clicks the first element below the body whose class attribute is exactly className. True also
// when none matched; false only for a page without a body (after the wrong-page notice).
bool ClickByClassName(const TDocument &document, const QString &className);
// The body's innerHTML; empty when it cannot be read.
void BodyHtml(const TDocument &document, QString &html);
// Runs a script in the document's own window (the page's script context).
TScriptResult RunPageScript(const TDocument &document, const QString &script);
// The value property of the element with that id: read (false when there is none) or written.
bool ReadValueById(const TDocument &document, const QString &id, QString &value);
bool WriteValueById(const TDocument &document, const QString &id, const QString &value);
// The innerHTML of the element with that id (false when there is none).
bool InnerHtmlById(const TDocument &document, const QString &id, QString &html);
// The value of the first element named name in the document's all collection is written.
bool WriteValueByName(const TDocument &document, const QString &name, const QString &value);
// The origin of an address as pages name it: "scheme://host" with ":port" unless the scheme's own;
// empty for an address without a host.
QString OriginOf(const QUrl &url);
// The origin of the document (its location's); empty when the page did not answer.
QString DocumentOrigin(const TDocument &document);
// Focuses the field of that name in the form of that name; false when there is none.
bool FocusFormField(const TDocument &document, const QString &formName, const QString &fieldName);
// The document's cookie text.
QString DocumentCookie(const TDocument &document);
// Scrolls the document's window down by half the screen height, to bring a form below the page's
// top into view; not once the user has scrolled or put the caret in a field, nor while a text
// field is in view. True when it scrolled.
bool ScrollHalfScreen(const TDocument &document);

// A browser window that a caller keeps across calls (reference empties itself when the window
// goes). With no window: the first open window whose address is contained in url is taken and the
// answer is true (reused); otherwise a new window is opened on url and shown. renavigate: when the
// first 12 characters of the window's address do not occur in url, it goes to url. The window comes
// to the front. plain: the window keeps no bars of its own either way, so it only names intent.
bool OpenBrowserWindow(IBrowserHost *host, QPointer<IBrowserWindow> &reference, const QString &url,
                       bool renavigate, bool plain);
// The window goes to url and comes to the front.
void NavigateBrowserWindow(IBrowserWindow *window, const QString &url);

// The host name of a host setting ("host" or "host:port"), for the pop-up allow list, which
// matches host names.
QString HostOfSetting(const QString &hostSetting);

// A message as markup for a carrier's editor that takes HTML: every character shows as typed
// (markup stays text) and each line break (CR LF, LF or CR) is a "<br>", which such an editor
// keeps where it collapses a bare line break.
QString EditorHtml(const QString &message);

} // namespace hv::providers
