#pragma once

#include "LidHelperShared/LidHelperService.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QSet>
#include <QTimer>

#include <chrono>

class QDBusServiceWatcher;

namespace stayvant {

class HelperCore;
class PolkitAuthority;

// The helper on the bus: authorises each caller once, counts the callers that are still on the
// bus, and hands the calls and the tick to the rules. Everything runs on the main loop, one call
// at a time; polkit and logind are asked synchronously with a short limit.
class Helper final : public LidHelperService, protected QDBusContext
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds callTimeout{5000};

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
    bool authorise();
    void clientLeft(const QString &name);
    void tick();

    QDBusConnection m_bus;
    HelperCore &m_core;
    PolkitAuthority &m_polkit;
    QDBusServiceWatcher *m_watcher;
    QSet<QString> m_clients; // unique names, authorised and counted
    QTimer m_tick;
};

} // namespace stayvant
