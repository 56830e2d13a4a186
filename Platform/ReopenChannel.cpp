#include "Platform/ReopenChannel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace stayvant {

namespace {

constexpr char request[] = "reopen\n";
constexpr char answer[] = "ok\n";

} // namespace

ReopenChannel::ReopenChannel(std::unique_ptr<QLocalServer> server, int lockFD)
    : m_server(std::move(server))
    , m_lockFD(lockFD)
{
    connect(m_server.get(), &QLocalServer::newConnection, this, &ReopenChannel::onNewConnection);
}

ReopenChannel::~ReopenChannel()
{
    m_server->close();
    ::close(m_lockFD);
}

QString ReopenChannel::socketPath(const QString &programPath)
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStringLiteral("/tmp");
    const QByteArray digest =
        QCryptographicHash::hash(programPath.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("%1/stayvant-%2-%3.sock")
        .arg(folder, QString::number(::getuid()), QString::fromLatin1(digest));
}

bool ReopenChannel::askRunningToReopen(const QString &socketPath, int timeoutMilliseconds)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMilliseconds))
        return false;
    while (socket.bytesAvailable() < qint64(sizeof(answer) - 1)) {
        if (!socket.waitForReadyRead(timeoutMilliseconds))
            return false;
    }
    return socket.readAll().startsWith(answer);
}

std::unique_ptr<ReopenChannel> ReopenChannel::claim(const QString &socketPath)
{
    // A lock beside the socket makes check-and-listen one step for two launches at once.
    const QByteArray lockPath = (socketPath + QStringLiteral(".lock")).toLocal8Bit();
    const int lockFD = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFD < 0)
        return nullptr;
    if (::flock(lockFD, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFD);
        return nullptr;
    }
    // Holding the lock, any socket file left is stale: its owner is gone.
    QLocalServer::removeServer(socketPath);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath)) {
        ::close(lockFD);
        return nullptr;
    }
    return std::unique_ptr<ReopenChannel>(new ReopenChannel(std::move(server), lockFD));
}

void ReopenChannel::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() < qint64(sizeof(request) - 1))
                return;
            const bool asked = socket->read(sizeof(request) - 1) == QByteArray(request);
            if (asked)
                socket->write(answer);
            socket->disconnectFromServer();
            if (asked)
                Q_EMIT reopenRequested();
        });
    }
}

} // namespace stayvant
