#pragma once

#include <QDBusConnection>
#include <QObject>

#include <cstdint>
#include <functional>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace stayvant {

// The bus name in a watcher's entry for an item: "service/path", "service@path" (GNOME Shell's
// extension) or a bare service.
QString itemService(const QString &entry);

// Opens a new connection to a bus, one of the caller's own: each call another.
using BusOpener = std::function<QDBusConnection()>;
// A new connection to the session bus.
QDBusConnection openSessionBus();

// What the session's tray host (the StatusNotifierWatcher) says about us.
struct TrayHostState
{
    bool answered = false;       // the latest look asked for has finished
    bool watcherPresent = false; // someone owns the watcher's name
    bool hostRegistered = false; // a tray shows the items it lists
    bool itemListed = false;     // one of the listed items belongs to this process

    friend bool operator==(const TrayHostState &, const TrayHostState &) = default;
};

// Follows the tray host and whether our icon is listed there. Main thread only.
class TrayHostMonitor : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual TrayHostState state() const = 0;
    // Opens connections to the bus the host is on: our icon is served on one of its own.
    virtual BusOpener busOpener() const = 0;
    // Reads the host again (our icon's registration was answered, which the host may not tell):
    // the state is not answered until then.
    virtual void refresh() = 0;

Q_SIGNALS:
    void changed();
};

// Watches org.kde.StatusNotifierWatcher on the session bus: its owner, its host and item signals,
// and asynchronous reads of its properties, on `bus`. An item is ours when the bus name it was
// registered under belongs to this process. No session bus: no host. Our icon's connections are
// opened with `openBus`.
class DBusTrayHostMonitor final : public TrayHostMonitor
{
    Q_OBJECT

public:
    static constexpr char serviceName[] = "org.kde.StatusNotifierWatcher";
    static constexpr int callTimeoutMilliseconds = 1500;

    explicit DBusTrayHostMonitor(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 BusOpener openBus = openSessionBus, std::int64_t ownPid = -1,
                                 QObject *parent = nullptr);
    ~DBusTrayHostMonitor() override;

    TrayHostState state() const override { return m_state; }
    BusOpener busOpener() const override { return m_openBus; }
    void refresh() override;

private Q_SLOTS:
    void look();

private:
    void readProperties(QDBusPendingCallWatcher *call, std::uint64_t generation);
    void publish(TrayHostState state);

    QDBusConnection m_bus;
    BusOpener m_openBus;
    std::int64_t m_ownPid;
    QDBusServiceWatcher *m_serviceWatcher = nullptr;
    TrayHostState m_state;
    // Tells the answers of the current look from those of looks already replaced.
    std::uint64_t m_generation = 0;
};

// A host the test sets, on no bus unless the test gives one.
class FakeTrayHostMonitor final : public TrayHostMonitor
{
    Q_OBJECT

public:
    using TrayHostMonitor::TrayHostMonitor;

    TrayHostState state() const override { return m_state; }
    BusOpener busOpener() const override { return m_openBus; }
    // The state is the test's to set.
    void refresh() override {}
    void set(TrayHostState state)
    {
        m_state = state;
        Q_EMIT changed();
    }
    void setBusOpener(BusOpener openBus) { m_openBus = std::move(openBus); }

private:
    TrayHostState m_state;
    BusOpener m_openBus = [] { return QDBusConnection(QStringLiteral("no bus")); };
};

} // namespace stayvant
