#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <sys/types.h>
#include <unistd.h>

class QLocalServer;
class QLocalSocket;

namespace stayvant {

// Lets a second launch of the same installed program hand over to the running one: the new process
// asks the running one to reopen its windows, then exits. The channel is a local socket in a folder
// private to the user, named after the program's path, so a copy installed elsewhere is not
// reached; each side trusts the other only when it runs as the same user.
class ReopenChannel : public QObject
{
    Q_OBJECT

public:
    ~ReopenChannel() override;

    // The channel's socket path for a program: in $XDG_RUNTIME_DIR, else in privateFolder("/tmp").
    // Empty when there is no private folder; `problem` then says why, such as
    // "/tmp/stayvant-1000 belongs to another user".
    static QString socketPath(const QString &programPath, QString *problem = nullptr);

    // "<root>/stayvant-<uid>", made with mode 0700 when missing. Anyone may create that name
    // first, so it is used only when it is a folder (not a link) of this user with mode 0700;
    // otherwise none, and `problem` says why.
    static std::optional<QString> privateFolder(const QString &root, QString *problem = nullptr);

    // Asks a running process of the program, run by `user`, to reopen. True when one answered
    // within the timeout.
    static bool askRunningToReopen(const QString &socketPath, int timeoutMilliseconds = 2000,
                                   uid_t user = ::getuid());
    // The same, for one of the launcher's actions (a short name of letters, digits and dashes).
    static bool askRunningToRun(const QString &socketPath, const QString &action, int timeoutMilliseconds = 2000,
                                uid_t user = ::getuid());

    // Claims the channel for this process, answering only processes of `user`; none when another
    // process already holds it.
    static std::unique_ptr<ReopenChannel> claim(const QString &socketPath, uid_t user = ::getuid());

Q_SIGNALS:
    void reopenRequested();
    void actionRequested(const QString &action);

private:
    ReopenChannel(std::unique_ptr<QLocalServer> server, int lockFD, uid_t user);
    static bool ask(const QString &socketPath, const QByteArray &request, int timeoutMilliseconds, uid_t user);
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);

    std::unique_ptr<QLocalServer> m_server;
    int m_lockFD;
    uid_t m_user;
};

} // namespace stayvant
