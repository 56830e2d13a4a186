#pragma once

#include "Core/Engine/Date.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace stayvant {

// A min-heap of dates, each filed for a slot: a small number that names its owner. The heap knows
// every slot's place, so a date is moved or removed without a search, and it never touches the
// owners themselves. Four children per entry keep it shallow.
class SlotHeap
{
public:
    using Slot = std::uint32_t;

    bool empty() const { return m_entries.empty(); }
    Slot earliest() const { return m_entries.front().slot; }
    Date earliestDate() const { return m_entries.front().date; }
    bool contains(Slot slot) const { return slot < m_places.size() && m_places[slot] != notPlaced; }
    Date dateOf(Slot slot) const { return m_entries[m_places[slot]].date; }

    void insert(Slot slot, Date date);
    void update(Slot slot, Date date);
    void erase(Slot slot);
    void clear();

    // Calls `visit(date, slot)` from the top down, and goes below an entry only when `visit`
    // returns true for it. Every entry below another has a date at or after the other's.
    template<typename Visit>
    void descend(Visit &&visit, std::size_t place = 0) const
    {
        if (place >= m_entries.size() || !visit(m_entries[place].date, m_entries[place].slot))
            return;
        for (std::size_t child = firstChildOf(place); child < firstChildOf(place) + arity; ++child)
            descend(visit, child);
    }

    template<typename Visit>
    void forEach(Visit &&visit) const
    {
        for (const Entry &entry : m_entries)
            visit(entry.date, entry.slot);
    }

private:
    struct Entry
    {
        Date date;
        Slot slot;
    };
    static constexpr std::uint32_t notPlaced = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::size_t arity = 4;
    static std::size_t parentOf(std::size_t place) { return (place - 1) / arity; }
    static std::size_t firstChildOf(std::size_t place) { return arity * place + 1; }

    void put(std::size_t place, const Entry &entry);
    void siftUp(std::size_t place);
    void siftDown(std::size_t place);

    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_places; // by slot
};

} // namespace stayvant
