#include "addressbook/signinpage.h"

#include "providers/browserview.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace hv::addressbook {

TWebSignInPage::TWebSignInPage(QWidget *parent, int scriptLimitMs)
    : ISignInPage(parent), FView(browser::CreateEmbeddedView(parent, scriptLimitMs))
{
    FView->setParent(this);
    connect(FView, &providers::IBrowserView::DocumentComplete, this, [this] { emit DocumentComplete(); });
}

TWebSignInPage::~TWebSignInPage() = default;

QWidget *TWebSignInPage::widget()
{
    return FView->Widget();
}

void TWebSignInPage::NavigatePost(const QUrl &url, const QByteArray &body, const QByteArray &headers)
{
    FView->NavigatePost(url, body, headers);
}

QString TWebSignInPage::LocationUrl() const
{
    return FView->LocationUrl();
}

QString TWebSignInPage::BodyHtml() const
{
    return FView->RunScript(QStringLiteral("document.body ? document.body.innerHTML : ''")).value.toString();
}

bool TWebSignInPage::ElementValue(const QString &id, QString &value) const
{
    // The id goes in as a JSON string, never as script text.
    const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact));
    const providers::TScriptResult found =
        FView->RunScript(QStringLiteral("(function(){var e=document.getElementById(%1[0]);"
                                        "return e ? (e.value !== undefined ? e.value : e.textContent) : null;})()")
                             .arg(literal));
    if (!found.ok || !found.value.isValid() || found.value.isNull())
        return false;
    value = found.value.toString();
    return true;
}

void TWebSignInPage::ScrollToBottom()
{
    FView->RunScript(QStringLiteral("if (document.body) window.scrollTo(0, document.body.scrollHeight); 0"));
}

} // namespace hv::addressbook
