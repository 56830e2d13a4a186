#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LidHelperProxy;

namespace stayvant {

// An error the bus or the helper answered a call with.
struct LidHelperCallError
{
    QString name;    // "org.freedesktop.DBus.Error.NoReply", …
    QString message; // the text that came with it, shown to the user as it stands

    friend bool operator==(const LidHelperCallError &, const LidHelperCallError &) = default;
};

// The answer to one call, with the connection it travelled on (0: none could be made).
struct LidHelperReply
{
    std::uint64_t connection = 0;
    std::optional<LidHelperCallError> error;
    bool granted = false; // Acquire only
    QString refusal;      // Acquire only: "" when granted, else the helper's reason

    friend bool operator==(const LidHelperReply &, const LidHelperReply &) = default;
};

// The application's connection to the lid helper on the system bus. A connection is made on the
// first call and kept until closed; each one has its own number, so an answer can tell whether it
// came over the connection still in use. Handlers run on the main thread, possibly after the
// client is gone (guard them). Main thread only.
class LidHelperClient
{
public:
    using Handler = std::function<void(const LidHelperReply &)>;

    virtual ~LidHelperClient() = default;

    // The number of the connection in use; 0 when none is open.
    virtual std::uint64_t connection() const = 0;
    // Both make the connection first when none is open.
    virtual void acquire(std::int64_t leaseSeconds, Handler handler) = 0;
    virtual void release(Handler handler) = 0;
    // Releases over the open connection and blocks until the answer or the limit; never starts the
    // helper. Nothing when no connection is open.
    virtual void releaseAndWait(std::chrono::milliseconds limit) = 0;
    // Leaves the bus: the helper sees this client go. Nothing when none is open.
    virtual void close() = 0;
};

// A private system-bus connection per client connection, so that closing it really leaves the bus
// (the shared system connection lives as long as the process).
class DBusLidHelperClient final : public LidHelperClient
{
public:
    // `address`: the bus to use instead of the system bus (tests).
    explicit DBusLidHelperClient(QString address = {});
    ~DBusLidHelperClient() override;

    std::uint64_t connection() const override { return m_number; }
    void acquire(std::int64_t leaseSeconds, Handler handler) override;
    void release(Handler handler) override;
    void releaseAndWait(std::chrono::milliseconds limit) override;
    void close() override;

    // The unique name of the open connection on the bus; empty when none is open.
    QString uniqueName() const;

private:
    bool open();

    QString m_address;
    std::uint64_t m_number = 0;
    std::uint64_t m_made = 0;
    QString m_name;
    std::unique_ptr<QDBusConnection> m_bus;
    std::unique_ptr<LidHelperProxy> m_proxy;
};

// A client whose calls are answered by the test.
class FakeLidHelperClient final : public LidHelperClient
{
public:
    enum class Call { acquire, release, releaseAndWait };
    struct Pending
    {
        Call call;
        std::uint64_t connection;
        std::int64_t leaseSeconds = 0;
        Handler handler;
    };

    std::uint64_t connection() const override { return open; }
    void acquire(std::int64_t leaseSeconds, Handler handler) override;
    void release(Handler handler) override;
    void releaseAndWait(std::chrono::milliseconds limit) override;
    void close() override;

    // Answers the oldest unanswered acquire or release (its connection filled in).
    void answer(LidHelperReply reply);
    std::size_t unanswered() const { return pending.size(); }

    std::uint64_t open = 0;
    std::uint64_t made = 0;
    std::vector<Pending> pending;
    std::vector<Call> calls;
    std::function<void(Call)> onCall; // runs as each call is made
    std::vector<std::chrono::milliseconds> waits;
    int closes = 0;

private:
    void ensureOpen();
    void record(Call call);
};

} // namespace stayvant
