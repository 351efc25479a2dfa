#include "holvane/InstanceActivation.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace {

constexpr char ActivateRequest[] = "activate\n";

} // namespace

CInstanceActivation::CInstanceActivation(const QString& lockPath) : socketPath_(lockPath + QStringLiteral(".socket")) {}

CInstanceActivation::~CInstanceActivation() {
    if (server_ != nullptr)
        server_->close(); // also removes the socket file
}

bool CInstanceActivation::Listen() {
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only the request itself counts: anything else is read and dropped.
                const QByteArray line = socket->readLine(sizeof(ActivateRequest));
                if (line == ActivateRequest && onActivate)
                    onActivate();
                socket->disconnectFromServer();
            });
        }
    });
    return server_->listen(socketPath_);
}

bool CInstanceActivation::Request(int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(ActivateRequest, sizeof(ActivateRequest) - 1);
    // Once written, the request waits in the socket for the running copy to read it.
    const bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return written;
}
