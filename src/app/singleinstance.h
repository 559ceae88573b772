#pragma once
// One running instance per user session. The first process listens on a local socket; a later
// one asks it to come to the front and ends without creating anything of its own.

#include <QLocalServer>
#include <QObject>

namespace hv {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(const QString &name = defaultName(), QObject *parent = nullptr);
    ~TSingleInstance() override;

    // True when this process is the running instance. Otherwise the running one has been asked to
    // come to the front and this process should end.
    bool acquire();

    static QString defaultName();

signals:
    void activationRequested();

private:
    QString FName;
    QLocalServer *FServer = nullptr;
};

} // namespace hv
