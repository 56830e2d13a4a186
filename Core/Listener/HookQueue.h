#pragma once

#include "Core/Listener/RequestRouter.h"

#include <cstddef>
#include <deque>
#include <mutex>

namespace stayvant {

// Hook events on their way from the listener's thread to the main thread. The listener adds one at a
// time; the main thread takes everything queued in one turn. At most `capacity` events wait: beyond
// that the main thread is too far behind, and the listener refuses hooks until it catches up.
// Thread-safe.
class HookQueue
{
public:
    static constexpr std::size_t capacity = 8'192;

    enum class Added {
        wakeMain, // queued, and nothing was waiting for a turn: the caller schedules one
        queued,   // queued behind events a turn is already scheduled for
        full,     // refused: `capacity` events are waiting
    };

    Added add(RequestRouter::ToHook hook);
    // The main thread's turn: everything queued, oldest first. The events taken still count against
    // the capacity until the turn ends; the next add wakes the main thread again.
    std::deque<RequestRouter::ToHook> takeAll();
    // Ends the turn, giving back the events taken but not applied, ahead of those added since. True
    // when the caller must schedule the turn for them (none is scheduled yet).
    bool endTurn(std::deque<RequestRouter::ToHook> rest);
    // Drops everything waiting.
    void clear();
    // Events waiting or in the main thread's hands.
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::deque<RequestRouter::ToHook> m_hooks;
    std::size_t m_inTurn = 0;
    bool m_turnScheduled = false;
};

} // namespace stayvant
