#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stayvant {

// What an inhibitor keeps from happening while the user is idle.
enum class InhibitKind : std::uint8_t {
    idleSystemSleep,  // the machine may not suspend
    idleDisplaySleep, // nor may the display blank
};

// The system's sleep inhibitors, one per assertion. Used from the main thread.
class PowerInhibitor
{
public:
    virtual ~PowerInhibitor() = default;

    // Takes one inhibitor named by the reason. Returns our own non-zero identifier, new for each
    // inhibitor, or none when the system granted nothing.
    virtual std::optional<std::uint32_t> create(InhibitKind kind, std::string_view reason) = 0;
    // Lets go of the inhibitor. Unknown identifiers are ignored.
    virtual void release(std::uint32_t id) = 0;

    // Called on the main thread with an inhibitor that the system took back after create() granted
    // it, so that nothing holds under its identifier any more; the identifier is unknown from then on.
    using LostHandler = std::function<void(std::uint32_t id)>;
    void setLostHandler(LostHandler handler) { m_lostHandler = std::move(handler); }

protected:
    void reportLost(std::uint32_t id) const
    {
        if (m_lostHandler)
            m_lostHandler(id);
    }

private:
    LostHandler m_lostHandler;
};

// The copy of a reason handed to other processes: control characters (C0, DEL, C1) and
// bidirectional formatting characters removed, invalid UTF-8 replaced.
QString inhibitorSafeReason(std::string_view reason);

// An inhibitor that records what it is asked and grants unless told to refuse.
class FakePowerInhibitor : public PowerInhibitor
{
public:
    struct Call
    {
        enum class Action : std::uint8_t { create, release };
        Action action;
        std::uint32_t id = 0; // the created or released id; 0 for a refused creation
        InhibitKind kind = InhibitKind::idleSystemSleep;
        std::string reason;
        friend bool operator==(const Call &, const Call &) = default;
    };

    std::optional<std::uint32_t> create(InhibitKind kind, std::string_view reason) override;
    void release(std::uint32_t id) override;
    // The system takes back a held inhibitor.
    void lose(std::uint32_t id);

    bool refuse = false;
    std::vector<Call> calls;
    std::vector<std::uint32_t> held; // in creation order

private:
    std::uint32_t m_lastID = 0;
};

} // namespace stayvant
