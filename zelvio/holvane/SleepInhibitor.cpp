/*
 * Asks logind over the system bus for a sleep lock and keeps it as a file descriptor. The
 * constructor returns quietly at the first step that fails, which leaves fd_ at -1.
 */
#include "holvane/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

CSleepInhibitor::CSleepInhibitor() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    QDBusInterface manager(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), bus);
    if (!manager.isValid())
        return;
    // In "block" mode sleep is refused while the lock is held; "delay" would only postpone it.
    const QDBusReply<QDBusUnixFileDescriptor> reply =
        manager.call(QStringLiteral("Inhibit"), QStringLiteral("sleep"), QStringLiteral("Quolvex"),
                     QStringLiteral("The computers are connected"), QStringLiteral("block"));
    if (!reply.isValid() || !reply.value().isValid())
        return;
    // The reply's descriptor is closed with the reply; keep a copy that programs
    // started later do not inherit.
    fd_ = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
}

CSleepInhibitor::~CSleepInhibitor() {
    // A failed fcntl also returns -1, and 0 is a valid descriptor.
    if (fd_ >= 0)
        ::close(fd_);
}
