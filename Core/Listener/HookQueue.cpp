/*
 * Hands hook events from one thread to another in batches, under one mutex. add() asks for a
 * wake-up only when no turn is scheduled, takeAll() empties the queue and clears that flag, and
 * endTurn() must follow to release the capacity the batch still holds.
 */
#include "Core/Listener/HookQueue.h"

#include <utility>

namespace stayvant {

HookQueue::Added HookQueue::add(RequestRouter::ToHook hook)
{
    const std::lock_guard lock(m_mutex);
    if (m_hooks.size() + m_inTurn >= capacity)
        return Added::full;
    m_hooks.push_back(std::move(hook));
    return std::exchange(m_turnScheduled, true) ? Added::queued : Added::wakeMain;
}

std::deque<RequestRouter::ToHook> HookQueue::takeAll()
{
    std::deque<RequestRouter::ToHook> taken;
    const std::lock_guard lock(m_mutex);
    taken.swap(m_hooks);
    m_inTurn = taken.size();
    m_turnScheduled = false;
    return taken;
}

bool HookQueue::endTurn(std::deque<RequestRouter::ToHook> rest)
{
    const std::lock_guard lock(m_mutex);
    m_inTurn = 0;
    if (rest.empty())
        return false;
    for (RequestRouter::ToHook &hook : m_hooks)
        rest.push_back(std::move(hook));
    m_hooks.swap(rest);
    return !std::exchange(m_turnScheduled, true);
}

void HookQueue::clear()
{
    // Declared before the lock, so the events are destroyed after the mutex is released.
    std::deque<RequestRouter::ToHook> dropped;
    const std::lock_guard lock(m_mutex);
    dropped.swap(m_hooks);
}

std::size_t HookQueue::size() const
{
    const std::lock_guard lock(m_mutex);
    return m_hooks.size() + m_inTurn;
}

} // namespace stayvant
