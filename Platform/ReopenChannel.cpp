/*
 * Carries a one-line request from a second launch to the process that already runs, over a local
 * socket whose name both derive with socketPath(). The running side calls claim(), which holds a
 * file lock for as long as the channel object lives, and then answers from Qt's event loop:
 * onNewConnection() checks who connected, onReadyRead() parses the line, replies and emits a
 * signal. The asking side goes through ask(), which blocks while it connects, checks the peer,
 * writes and waits for the reply.
 */
#include "Platform/ReopenChannel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stayvant {

namespace {

constexpr char requestLine[] = "reopen\n";
constexpr char actionPrefix[] = "action ";
constexpr char answerLine[] = "ok\n";
// Longer requests are not ours.
constexpr qint64 longestRequest = 64;

// Both sides apply this, so a name cannot hold the space or newline that frames a request.
// Refusing the empty name matters too: onReadyRead() uses an empty name to mean "no action".
bool isActionName(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

// Whether the process at the other end of a connected local socket runs as `user`.
bool peerIsUser(qintptr socket, uid_t user)
{
    // The kernel supplies these credentials, so a peer cannot state a uid of its own choosing. A
    // failed or short read counts as a mismatch.
    struct ucred credentials = {};
    socklen_t size = sizeof credentials;
    return ::getsockopt(int(socket), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
           && size == sizeof credentials && credentials.uid == user;
}

} // namespace

ReopenChannel::ReopenChannel(std::unique_ptr<QLocalServer> server, int lockFD, uid_t user)
    : m_server(std::move(server))
    , m_lockFD(lockFD)
    , m_user(user)
{
    connect(m_server.get(), &QLocalServer::newConnection, this, &ReopenChannel::onNewConnection);
}

ReopenChannel::~ReopenChannel()
{
    // The order matters: closing the server removes its socket file, and once the lock is free
    // another process may have put its own socket at that path. The lock file itself stays, since
    // deleting it could let two processes lock different files of one name.
    m_server->close();
    ::close(m_lockFD);
}

QString ReopenChannel::socketPath(const QString &programPath, QString *problem)
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists()) {
        const std::optional<QString> fallback = privateFolder(QStringLiteral("/tmp"), problem);
        if (!fallback)
            return {};
        folder = *fallback;
    }
    // Sixteen hex digits keep the name short and free of slashes however long the program's path
    // is; a local socket's path has room for only about a hundred bytes.
    const QByteArray digest =
        QCryptographicHash::hash(programPath.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("%1/stayvant-%2-%3.sock")
        .arg(folder, QString::number(::getuid()), QString::fromLatin1(digest));
}

std::optional<QString> ReopenChannel::privateFolder(const QString &root, QString *problem)
{
    const QString folder = QStringLiteral("%1/stayvant-%2").arg(root, QString::number(::getuid()));
    const QByteArray path = folder.toLocal8Bit();
    auto refuse = [&](const QString &why) -> std::optional<QString> {
        if (problem)
            *problem = folder + QLatin1Char(' ') + why;
        return std::nullopt;
    };
    // An existing entry is no failure here; the checks below decide whether it will do.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(
            QStringLiteral("cannot be made (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
    struct stat status;
    // lstat looks at the entry itself, where stat would follow a link and hide it from the next
    // check.
    if (::lstat(path.constData(), &status) != 0)
        return refuse(
            QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (S_ISLNK(status.st_mode))
        return refuse(QStringLiteral("is a symbolic link"));
    if (!S_ISDIR(status.st_mode))
        return refuse(QStringLiteral("is not a folder"));
    if (status.st_uid != ::getuid())
        return refuse(QStringLiteral("belongs to another user"));
    // The mask keeps the set-id and sticky bits as well, so 01700 is refused and shown as "1700".
    if ((status.st_mode & 07777) != 0700)
        return refuse(
            QStringLiteral("has mode %1, not 0700").arg(status.st_mode & 07777, 4, 8, QLatin1Char('0')));
    return folder;
}

bool ReopenChannel::askRunningToReopen(const QString &socketPath, int timeoutMilliseconds, uid_t user)
{
    return ask(socketPath, requestLine, timeoutMilliseconds, user);
}

bool ReopenChannel::askRunningToRun(const QString &socketPath, const QString &action, int timeoutMilliseconds,
                                    uid_t user)
{
    // Characters outside Latin-1 turn into '?', which isActionName() then refuses.
    const QByteArray name = action.toLatin1();
    // sizeof counts the prefix's closing NUL, which stands in for the newline to be added: 56
    // characters plus 8 make 64 and pass, 57 do not.
    if (!isActionName(name) || qint64(name.size() + sizeof(actionPrefix)) > longestRequest)
        return false;
    return ask(socketPath, actionPrefix + name + '\n', timeoutMilliseconds, user);
}

// The timeout applies to each wait separately, so the whole exchange can take longer than one
// timeout.
bool ReopenChannel::ask(const QString &socketPath, const QByteArray &request, int timeoutMilliseconds, uid_t user)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return false;
    // Whoever else made a socket at this name is not the running program.
    if (!peerIsUser(socket.socketDescriptor(), user))
        return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMilliseconds))
        return false;
    // The reply may arrive in pieces, so this waits for all three bytes of "ok\n"; the subtraction
    // leaves out the NUL.
    while (socket.bytesAvailable() < qint64(sizeof(answerLine) - 1)) {
        if (!socket.waitForReadyRead(timeoutMilliseconds))
            return false;
    }
    return socket.readAll().startsWith(answerLine);
}

std::unique_ptr<ReopenChannel> ReopenChannel::claim(const QString &socketPath, uid_t user)
{
    // A lock beside the socket makes check-and-listen one step for two launches at once.
    const QByteArray lockPath = (socketPath + QStringLiteral(".lock")).toLocal8Bit();
    // Close-on-exec keeps a started program from inheriting the descriptor and so holding the lock
    // after this process ends. A link at the lock's name makes the open fail.
    const int lockFD = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
    // The constructor is private, out of reach of make_unique. From here the channel owns the
    // descriptor; the failure paths above close it themselves.
    return std::unique_ptr<ReopenChannel>(new ReopenChannel(std::move(server), lockFD, user));
}

void ReopenChannel::onNewConnection()
{
    // Several connections may be pending by the time this slot runs, so it takes them until none
    // is left.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsUser(socket->socketDescriptor(), m_user)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    }
}

void ReopenChannel::onReadyRead(QLocalSocket *socket)
{
    // Without a newline yet, the rest may still come with a later readyRead; a peer that exceeds
    // the limit first is cut off.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > longestRequest)
            socket->disconnectFromServer();
        return;
    }
    // A line cut at this limit has lost its newline and matches neither request.
    const QByteArray line = socket->readLine(longestRequest + 1);
    // "action open-log\n" gives "open-log": seven bytes go from the front and the newline from the
    // end.
    const QByteArray action = line.startsWith(actionPrefix) && line.endsWith('\n') ? line.mid(qsizetype(sizeof(actionPrefix) - 1)).chopped(1) : QByteArray();
    const bool reopen = line == QByteArray(requestLine);
    const bool run = isActionName(action);
    // An unknown request is disconnected without a reply, which makes ask() return false on the
    // other side.
    if (reopen || run)
        socket->write(answerLine);
    socket->disconnectFromServer();
    if (reopen)
        Q_EMIT reopenRequested();
    else if (run)
        Q_EMIT actionRequested(QString::fromLatin1(action));
}

} // namespace stayvant
