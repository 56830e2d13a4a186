/*
 * Cleans inhibitor reasons for display by other processes, and keeps a fake inhibitor whose log
 * and held list show what was asked of it.
 */
#include "Platform/PowerInhibitor.h"

#include <algorithm>

namespace stayvant {

namespace {

bool isUnsafe(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) // C0, DEL, C1
           || c == 0x061C                        // Arabic letter mark
           || c == 0x200E || c == 0x200F         // left-to-right and right-to-left marks
           || (c >= 0x202A && c <= 0x202E)       // embeddings and overrides
           || (c >= 0x2066 && c <= 0x2069);      // isolates
}

} // namespace

QString inhibitorSafeReason(std::string_view reason)
{
    QString text = QString::fromUtf8(reason.data(), qsizetype(reason.size()));
    // Works on single UTF-16 units; surrogates lie outside the ranges above, so characters beyond
    // the BMP stay whole.
    text.removeIf([](QChar c) { return isUnsafe(c.unicode()); });
    return text;
}

std::optional<std::uint32_t> FakePowerInhibitor::create(InhibitKind kind, std::string_view reason)
{
    if (refuse) {
        // A refusal is logged under id 0 and uses up no identifier.
        calls.push_back({Call::Action::create, 0, kind, std::string(reason)});
        return std::nullopt;
    }
    // Incremented first, so ids start at 1 and 0 stays free for refusals.
    const std::uint32_t id = ++m_lastID;
    calls.push_back({Call::Action::create, id, kind, std::string(reason)});
    held.push_back(id);
    return id;
}

void FakePowerInhibitor::release(std::uint32_t id)
{
    // Logged even for an unknown id; the kind is a filler, not the kind that was created.
    calls.push_back({Call::Action::release, id, InhibitKind::idleSystemSleep, {}});
    held.erase(std::remove(held.begin(), held.end(), id), held.end());
}

void FakePowerInhibitor::lose(std::uint32_t id)
{
    // Dropped before the report, so the handler already finds it gone; the loss is not logged in
    // calls.
    held.erase(std::remove(held.begin(), held.end(), id), held.end());
    reportLost(id);
}

} // namespace stayvant
