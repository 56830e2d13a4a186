#include "Core/Engine/ToolCallsInFlight.h"

namespace stayvant {

namespace {

bool isAnonymous(const std::string &id)
{
    return !id.empty() && id.front() == '#';
}

} // namespace

ToolCallsInFlight::ToolCallsInFlight(const ToolCallsInFlight &other)
    : m_calls(other.m_calls)
    , m_anonymousByStart(other.m_anonymousByStart)
    , m_latestStart(other.m_latestStart)
    , m_recordings(other.m_recordings)
{
    // The other's order points at its own ids.
    for (const auto &call : m_calls)
        m_byStart.emplace(Position{call.second.start, call.second.recorded}, &call.first);
}

ToolCallsInFlight &ToolCallsInFlight::operator=(const ToolCallsInFlight &other)
{
    if (this != &other)
        *this = ToolCallsInFlight(other);
    return *this;
}

std::optional<Date> ToolCallsInFlight::earliestStart() const
{
    if (m_byStart.empty())
        return std::nullopt;
    return m_byStart.begin()->first.first;
}

void ToolCallsInFlight::start(std::string id, Date startedAt, std::size_t limit)
{
    auto placed = m_calls.try_emplace(std::move(id));
    if (!placed.second)
        unindex(*placed.first);
    else if (m_calls.size() > limit && !m_byStart.empty())
        erase(m_byStart.begin()->first); // the new call is not in the order yet
    placed.first->second = Call{startedAt, m_recordings++};
    index(*placed.first);
}

bool ToolCallsInFlight::finish(const std::string &id)
{
    auto it = m_calls.find(id);
    if (it == m_calls.end())
        return false;
    unindex(*it);
    m_calls.erase(it);
    return true;
}

void ToolCallsInFlight::finishEarliestAnonymous()
{
    if (!m_anonymousByStart.empty())
        erase(*m_anonymousByStart.begin());
}

void ToolCallsInFlight::dropOutlasting(Seconds ceiling, Date at)
{
    while (!m_byStart.empty() && m_byStart.begin()->first.first + ceiling <= at)
        erase(m_byStart.begin()->first);
}

void ToolCallsInFlight::clear()
{
    m_byStart.clear();
    m_anonymousByStart.clear();
    m_latestStart.reset();
    m_calls.clear();
}

bool operator==(const ToolCallsInFlight &a, const ToolCallsInFlight &b)
{
    if (a.m_calls.size() != b.m_calls.size())
        return false;
    for (const auto &call : a.m_calls) {
        auto other = b.m_calls.find(call.first);
        if (other == b.m_calls.end() || other->second.start != call.second.start)
            return false;
    }
    return true;
}

void ToolCallsInFlight::index(const Calls::value_type &call)
{
    const Position position{call.second.start, call.second.recorded};
    m_byStart.emplace(position, &call.first);
    if (isAnonymous(call.first))
        m_anonymousByStart.insert(position);
    if (!m_latestStart || *m_latestStart < position.first)
        m_latestStart = position.first;
}

void ToolCallsInFlight::unindex(const Calls::value_type &call)
{
    const Position position{call.second.start, call.second.recorded};
    m_byStart.erase(position);
    m_anonymousByStart.erase(position);
    if (m_byStart.empty())
        m_latestStart.reset();
    else if (position.first == *m_latestStart)
        m_latestStart = m_byStart.rbegin()->first.first;
}

void ToolCallsInFlight::erase(Position position)
{
    auto it = m_calls.find(*m_byStart.at(position));
    unindex(*it);
    m_calls.erase(it);
}

} // namespace stayvant
