/*
 * Keeps one inhibitor assertion held and swaps it without a gap. A hold creates through the
 * inhibitor, while release and lost both end in clear, which empties the three held fields
 * together.
 */
#include "Core/Engine/PowerAssertion.h"

#include "Platform/LinuxPowerInhibitor.h"

namespace stayvant {

PowerAssertion::PowerAssertion()
    : PowerAssertion(std::make_shared<LinuxPowerInhibitor>())
{
}

PowerAssertion::PowerAssertion(std::shared_ptr<PowerInhibitor> inhibitor)
    : m_inhibitor(std::move(inhibitor))
{
    m_inhibitor->setLostHandler([this](std::uint32_t id) { lost(id); });
}

PowerAssertion::~PowerAssertion()
{
    // The inhibitor is shared and may outlive this object, while its handler captured a bare this.
    m_inhibitor->setLostHandler({});
}

std::string_view PowerAssertion::assertionType(bool keepDisplayOn)
{
    return keepDisplayOn ? AssertionType::preventUserIdleDisplaySleep : AssertionType::preventUserIdleSystemSleep;
}

void PowerAssertion::hold(bool keepDisplayOn, std::string_view reason)
{
    const std::string_view type = assertionType(keepDisplayOn);
    if (m_heldAssertionID && m_heldType == type && m_heldReason == reason)
        return;
    const auto created =
        m_inhibitor->create(keepDisplayOn ? InhibitKind::idleDisplaySleep : InhibitKind::idleSystemSleep, reason);
    if (!created)
        return;
    // Must follow the creation and precede the assignments, because release also clears the held
    // fields.
    release();
    m_heldAssertionID = created;
    m_heldType = std::string(type);
    m_heldReason = std::string(reason);
}

void PowerAssertion::release()
{
    if (!m_heldAssertionID)
        return;
    m_inhibitor->release(*m_heldAssertionID);
    clear();
}

void PowerAssertion::lost(std::uint32_t id)
{
    // A report about an assertion already replaced or released does not match and is ignored.
    if (m_heldAssertionID != id)
        return;
    // Cleared before the handler runs, so a hold made from inside it creates anew instead of
    // returning early.
    clear();
    if (m_lostHandler)
        m_lostHandler();
}

void PowerAssertion::clear()
{
    m_heldAssertionID.reset();
    m_heldType.reset();
    m_heldReason.reset();
}

} // namespace stayvant
