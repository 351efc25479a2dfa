#pragma once
// How a second start of Holvane brings the running one's window to the front: the
// running copy listens on a local socket beside its instance lock (only the same user
// may connect); a later start connects, asks, and ends.
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

class CInstanceActivation : public QObject {
public:
    // The socket of the copy that holds the lock at lockPath: "<lockPath>.socket".
    explicit CInstanceActivation(const QString& lockPath);
    ~CInstanceActivation() override;

    // The running copy (it holds the lock, so a socket left by a copy that died is
    // removed first): listens; false when the socket cannot be made.
    bool Listen();
    // Called on the UI thread for each request of a later start.
    std::function<void()> onActivate;

    // A later start: asks the running copy to come to the front; false when no copy
    // listens or the request could not be written within timeoutMs.
    bool Request(int timeoutMs = 2000) const;

    const QString& SocketPath() const { return socketPath_; }

private:
    QString socketPath_;
    QLocalServer* server_ = nullptr;
};
