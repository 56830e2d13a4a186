#pragma once

#include "Core/Engine/Date.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stayvant {

// The tool calls of one session that started and have not finished: a map from call id to start,
// kept in start order, so the earliest and the latest call are at hand however many there are.
// Calls that started at the same instant keep the order they were recorded in.
class ToolCallsInFlight
{
public:
    // Map-style writing: `calls[id] = start` starts that call, or restarts it.
    class Slot
    {
    public:
        Slot &operator=(Date startedAt)
        {
            m_calls.start(m_id, startedAt);
            return *this;
        }

    private:
        friend class ToolCallsInFlight;
        Slot(ToolCallsInFlight &calls, std::string id)
            : m_calls(calls)
            , m_id(std::move(id))
        {
        }
        ToolCallsInFlight &m_calls;
        std::string m_id;
    };

    std::size_t size() const { return m_calls.size(); }
    bool empty() const { return m_calls.empty(); }
    std::size_t count(const std::string &id) const;
    // The start of the call `id`; throws std::out_of_range when it is not in flight.
    Date at(const std::string &id) const;

    std::optional<Date> earliestStart() const;
    // A field of its own, so reading it touches no call.
    std::optional<Date> latestStart() const { return m_latestStart; }

    // Starts the call `id` at `startedAt`, or restarts it. A new call that would make more than
    // `limit` pushes out the earliest started of the others.
    void start(std::string id, Date startedAt, std::size_t limit = std::numeric_limits<std::size_t>::max());
    Slot operator[](std::string id) { return Slot(*this, std::move(id)); }
    // False when `id` is not in flight.
    bool finish(const std::string &id);
    // Finishes the earliest started anonymous call (an id that begins with '#'), if there is one.
    void finishEarliestAnonymous();
    // Drops the calls that have run for `ceiling` or longer at `at`.
    void dropOutlasting(Seconds ceiling, Date at);
    void clear();

    friend bool operator==(const ToolCallsInFlight &a, const ToolCallsInFlight &b);

private:
    struct Call
    {
        std::uint64_t fingerprint;
        Date start;
        std::string id;
    };
    using Calls = std::vector<Call>;

    Calls::const_iterator find(const std::string &id) const;
    Calls::const_iterator find(const std::string &id, std::uint64_t fingerprint) const;
    void erase(Calls::const_iterator call);

    Calls m_calls; // by start
    std::optional<Date> m_latestStart;
};

} // namespace stayvant
