/*
 * Keeps the heap's order while recording where each slot's entry lies. Changes go through siftUp
 * and siftDown, which shift entries into the gap and finish with put, the step that keeps m_places
 * in line with m_entries. Callers of update and erase must pass a slot that is in the heap, and
 * callers of insert one that is not.
 */
#include "Core/Engine/SlotHeap.h"

#include <algorithm>

namespace stayvant {

void SlotHeap::insert(Slot slot, Date date)
{
    if (slot >= m_places.size())
        m_places.resize(std::size_t(slot) + 1, notPlaced);
    m_entries.push_back({date, slot});
    siftUp(m_entries.size() - 1);
}

void SlotHeap::update(Slot slot, Date date)
{
    const std::size_t place = m_places[slot];
    const Date old = m_entries[place].date;
    m_entries[place].date = date;
    if (date < old)
        siftUp(place);
    else
        siftDown(place);
}

void SlotHeap::erase(Slot slot)
{
    const std::size_t place = m_places[slot];
    m_places[slot] = notPlaced;
    const Entry last = m_entries.back();
    m_entries.pop_back();
    if (place == m_entries.size())
        return;
    // The last entry fills the gap; it may come from another branch, so it can belong higher or
    // lower than this place.
    m_entries[place] = last;
    if (place > 0 && last.date < m_entries[parentOf(place)].date)
        siftUp(place);
    else
        siftDown(place);
}

void SlotHeap::clear()
{
    m_entries.clear();
    std::fill(m_places.begin(), m_places.end(), notPlaced);
}

void SlotHeap::put(std::size_t place, const Entry &entry)
{
    m_entries[place] = entry;
    m_places[entry.slot] = std::uint32_t(place);
}

void SlotHeap::siftUp(std::size_t place)
{
    const Entry moving = m_entries[place];
    while (place > 0) {
        const std::size_t parent = parentOf(place);
        if (!(moving.date < m_entries[parent].date))
            break;
        put(place, m_entries[parent]);
        place = parent;
    }
    // Needed even when nothing moved: insert leaves the new entry's place unrecorded until here.
    put(place, moving);
}

void SlotHeap::siftDown(std::size_t place)
{
    const Entry moving = m_entries[place];
    const std::size_t count = m_entries.size();
    for (;;) {
        const std::size_t first = firstChildOf(place);
        if (first >= count)
            break;
        // Place 1 has children 5 to 8; the last group may be short, hence the bound by count.
        std::size_t least = first;
        for (std::size_t child = first + 1; child < std::min(first + arity, count); ++child) {
            if (m_entries[child].date < m_entries[least].date)
                least = child;
        }
        if (!(m_entries[least].date < moving.date))
            break;
        put(place, m_entries[least]);
        place = least;
    }
    put(place, moving);
}

} // namespace stayvant
