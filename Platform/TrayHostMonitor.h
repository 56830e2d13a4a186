#pragma once

#include <QDBusConnection>
#include <QObject>

#include <cstdint>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace stayvant {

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
    // The bus the host is on, where our icon is served.
    virtual QDBusConnection bus() const = 0;
    // Reads the host again (our icon's registration was answered, which the host may not tell):
    // the state is not answered until then.
    virtual void refresh() = 0;

Q_SIGNALS:
    void changed();
};

// Watches org.kde.StatusNotifierWatcher on the session bus: its owner, its host and item signals,
// and asynchronous reads of its properties. An item is ours when the bus name it was registered
// under belongs to this process. No session bus: no host.
class DBusTrayHostMonitor final : public TrayHostMonitor
{
    Q_OBJECT

public:
    static constexpr char serviceName[] = "org.kde.StatusNotifierWatcher";
    static constexpr int callTimeoutMilliseconds = 1500;

    explicit DBusTrayHostMonitor(QDBusConnection bus = QDBusConnection::sessionBus(), std::int64_t ownPid = -1,
                                 QObject *parent = nullptr);
    ~DBusTrayHostMonitor() override;

    TrayHostState state() const override { return m_state; }
    QDBusConnection bus() const override { return m_bus; }
    void refresh() override;

private Q_SLOTS:
    void look();

private:
    void readProperties(QDBusPendingCallWatcher *call, std::uint64_t generation);
    void publish(TrayHostState state);

    QDBusConnection m_bus;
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
    QDBusConnection bus() const override { return m_bus; }
    // The state is the test's to set.
    void refresh() override {}
    void set(TrayHostState state)
    {
        m_state = state;
        Q_EMIT changed();
    }
    void setBus(QDBusConnection bus) { m_bus = std::move(bus); }

private:
    TrayHostState m_state;
    QDBusConnection m_bus{QStringLiteral("no bus")};
};

} // namespace stayvant
