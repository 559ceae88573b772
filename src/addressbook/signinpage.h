#pragma once
// The sign-in page of TFrmNavigate: the browser layer's embeddable view (its profile and
// certificate rule), read through page scripts. Nothing here names the web engine.

#include "addressbook/navigate.h"

namespace hv::providers {
class IBrowserView;
}

namespace hv::addressbook {

class TWebSignInPage final : public ISignInPage {
    Q_OBJECT
public:
    // scriptLimitMs bounds every wait for the page's answer.
    explicit TWebSignInPage(QWidget *parent, int scriptLimitMs = 5000);
    ~TWebSignInPage() override;

    QWidget *widget() override;
    void NavigatePost(const QUrl &url, const QByteArray &body, const QByteArray &headers) override;
    QString LocationUrl() const override;
    QString BodyHtml() const override;
    bool ElementValue(const QString &id, QString &value) const override;
    void ScrollToBottom() override;

private:
    providers::IBrowserView *FView;
};

} // namespace hv::addressbook
