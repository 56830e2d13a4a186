#pragma once

#include "LidHelperShared/LidHelperService.h"
#include "Platform/PolkitAuthority.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <map>
#include <vector>

class QDBusServiceWatcher;

namespace stayvant {

class HelperCore;

// The helper on the bus: authorises each caller once, counts the callers that are still on the
// bus, and hands the calls and the tick to the rules. Everything runs on the main loop, one call
// at a time. A caller's authorisation is asked for without waiting: its calls wait in a queue of
// their own meanwhile, so a slow or refused caller never holds up the others or the tick. logind
// is asked synchronously with a short limit.
class Helper final : public LidHelperService, protected QDBusContext
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds callTimeout{5000};
    // Calls of one caller that may wait for its authorisation; further ones are refused at once.
    static constexpr std::size_t maximumWaitingCalls = 8;

    Helper(QDBusConnection bus, HelperCore &core, PolkitAuthority &polkit, QObject *parent = nullptr);
    ~Helper() override;

    // Registers the object and takes the bus name; false when either fails.
    bool publish();
    // Gives everything back and ends the main loop with status 0.
    void terminate();

    bool Acquire(qlonglong leaseSeconds, QString &refusal) override;
    void Release() override;
    qlonglong Status(bool &leaseActive) override;

private:
    // Answers the call being delivered now, or queues it until its caller is authorised.
    void admit();
    // The rules' answer to one call of an authorised caller.
    QDBusMessage answer(const QDBusMessage &call);
    void authorised(const QString &caller, PolkitVerdict verdict);
    void counted(const QString &caller, bool onTheBus);
    // Answers every waiting call of the caller with the same error.
    void refuseWaiting(const QString &caller, const QString &error, const QString &text);
    void clientLeft(const QString &name);
    void tick();

    QDBusConnection m_bus;
    HelperCore &m_core;
    PolkitAuthority &m_polkit;
    QDBusServiceWatcher *m_watcher;
    QSet<QString> m_clients; // unique names, authorised and counted
    std::map<QString, std::vector<QDBusMessage>> m_waiting; // by caller, while it is being authorised
    QTimer m_tick;
};

} // namespace stayvant
