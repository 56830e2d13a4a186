/*
 * Keeps one session's running calls in a vector sorted by start and finds them by id with a linear
 * search. Insertion keeps the order, so the earliest call is read from the front and outlasting
 * ones are cut off as a prefix. Each change also renews m_latestStart, which must equal the last
 * call's start, or be empty when there are no calls.
 */
#include "Core/Engine/ToolCallsInFlight.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <tuple>

namespace stayvant {

namespace {

// The id's length and last eight bytes, where generated ids differ: comparing these first passes
// over the other calls without comparing whole ids.
std::uint64_t fingerprint(const std::string &id)
{
    std::uint64_t tail = 0;
    const std::size_t n = std::min<std::size_t>(id.size(), sizeof tail);
    // Ids shorter than eight bytes are taken whole and the rest stays zero: "#12" gives its three
    // bytes and the length 3.
    std::memcpy(&tail, id.data() + id.size() - n, n);
    return tail * 31 + id.size();
}

} // namespace

std::size_t ToolCallsInFlight::count(const std::string &id) const
{
    return find(id) == m_calls.end() ? 0 : 1;
}

Date ToolCallsInFlight::at(const std::string &id) const
{
    auto call = find(id);
    if (call == m_calls.end())
        throw std::out_of_range("no tool call in flight with this id");
    return call->start;
}

std::optional<Date> ToolCallsInFlight::earliestStart() const
{
    if (m_calls.empty())
        return std::nullopt;
    return m_calls.front().start;
}

void ToolCallsInFlight::start(std::string id, Date startedAt, std::size_t limit)
{
    const std::uint64_t print = fingerprint(id);
    // A restarted call is removed first, so it pushes no other call out and moves to its new
    // start.
    if (auto running = find(id, print); running != m_calls.end())
        erase(running);
    else if (m_calls.size() >= limit && !m_calls.empty())
        erase(m_calls.begin());
    // After every call started at the same instant or before: usually the end.
    auto place = std::find_if(m_calls.rbegin(), m_calls.rend(), [startedAt](const Call &call) {
                     return !(startedAt < call.start);
                 }).base();
    // With starts 10, 20 and 30, a new 20 lands between 20 and 30; the latest start is then read
    // from the back, as the newcomer need not be last.
    m_calls.insert(place, Call{print, startedAt, std::move(id)});
    m_latestStart = m_calls.back().start;
}

bool ToolCallsInFlight::finish(const std::string &id)
{
    auto call = find(id);
    if (call == m_calls.end())
        return false;
    erase(call);
    return true;
}

void ToolCallsInFlight::finishEarliestAnonymous()
{
    auto anonymous = std::find_if(m_calls.begin(), m_calls.end(), [](const Call &call) {
        return !call.id.empty() && call.id.front() == '#';
    });
    if (anonymous != m_calls.end())
        erase(anonymous);
}

void ToolCallsInFlight::dropOutlasting(Seconds ceiling, Date at)
{
    // Calls are sorted by start, so the first one still within the ceiling ends the search. With a
    // ceiling of 7200 at 10000, a start of 2800 is dropped and 2801 is kept.
    auto kept = std::find_if(m_calls.begin(), m_calls.end(),
                             [ceiling, at](const Call &call) { return at < call.start + ceiling; });
    if (kept == m_calls.begin())
        return;
    m_calls.erase(m_calls.begin(), kept);
    // Cutting from the front leaves the last call alone, so the latest start changes only when
    // none is left.
    if (m_calls.empty())
        m_latestStart.reset();
}

void ToolCallsInFlight::clear()
{
    m_calls.clear();
    m_latestStart.reset();
}

bool operator==(const ToolCallsInFlight &a, const ToolCallsInFlight &b)
{
    const auto same = [](const ToolCallsInFlight::Call &x, const ToolCallsInFlight::Call &y) {
        return x.start == y.start && x.id == y.id;
    };
    if (std::equal(a.m_calls.begin(), a.m_calls.end(), b.m_calls.begin(), b.m_calls.end(), same))
        return true;
    // Calls that started at the same instant may have been recorded in another order.
    if (a.m_calls.size() != b.m_calls.size())
        return false;
    // Sorts pointers to the ids by start, then id, so no id is copied and neither side is changed.
    const auto sorted = [](const ToolCallsInFlight &calls) {
        std::vector<std::pair<Date, const std::string *>> entries;
        for (const auto &call : calls.m_calls)
            entries.emplace_back(call.start, &call.id);
        std::sort(entries.begin(), entries.end(), [](const auto &x, const auto &y) {
            return std::tie(x.first, *x.second) < std::tie(y.first, *y.second);
        });
        return entries;
    };
    const auto left = sorted(a);
    const auto right = sorted(b);
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](const auto &x, const auto &y) {
        return x.first == y.first && *x.second == *y.second;
    });
}

ToolCallsInFlight::Calls::const_iterator ToolCallsInFlight::find(const std::string &id) const
{
    return find(id, fingerprint(id));
}

ToolCallsInFlight::Calls::const_iterator ToolCallsInFlight::find(const std::string &id,
                                                                 std::uint64_t print) const
{
    // Different ids can share a fingerprint, so the id itself decides.
    return std::find_if(m_calls.begin(), m_calls.end(),
                        [&](const Call &call) { return call.fingerprint == print && call.id == id; });
}

void ToolCallsInFlight::erase(Calls::const_iterator call)
{
    m_calls.erase(call);
    if (m_calls.empty())
        m_latestStart.reset();
    else
        m_latestStart = m_calls.back().start;
}

} // namespace stayvant
