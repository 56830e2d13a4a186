#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace stayvant {

// Lets a second launch of the same installed program hand over to the running one: the new process
// asks the running one to reopen its windows, then exits. The channel is a local socket private to
// the user and named after the program's path, so a copy installed elsewhere is not reached.
class ReopenChannel : public QObject
{
    Q_OBJECT

public:
    ~ReopenChannel() override;

    // The channel's socket path for a program and user, under $XDG_RUNTIME_DIR (else /tmp).
    static QString socketPath(const QString &programPath);

    // Asks a running process of the program to reopen. True when one answered within the timeout.
    static bool askRunningToReopen(const QString &socketPath, int timeoutMilliseconds = 2000);

    // Claims the channel for this process; none when another process already holds it.
    static std::unique_ptr<ReopenChannel> claim(const QString &socketPath);

Q_SIGNALS:
    void reopenRequested();

private:
    explicit ReopenChannel(std::unique_ptr<QLocalServer> server, int lockFD);
    void onNewConnection();

    std::unique_ptr<QLocalServer> m_server;
    int m_lockFD;
};

} // namespace stayvant
