#pragma once

#include "Platform/PowerInhibitor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace stayvant {

// The one power assertion that keeps the machine awake.
class PowerAssertionControlling
{
public:
    virtual ~PowerAssertionControlling() = default;

    // The held assertion's identifier; none when nothing is held.
    virtual std::optional<std::uint32_t> heldAssertionID() const = 0;
    // Holds an assertion of the type keepDisplayOn selects, named by the reason.
    virtual void hold(bool keepDisplayOn, std::string_view reason) = 0;
    // Lets go of the held assertion, if any.
    virtual void release() = 0;
};

namespace AssertionType {
inline constexpr std::string_view preventUserIdleSystemSleep = "PreventUserIdleSystemSleep";
inline constexpr std::string_view preventUserIdleDisplaySleep = "PreventUserIdleDisplaySleep";
} // namespace AssertionType

// Owns at most one assertion. Replacing one creates the new assertion before releasing the old,
// so the machine is never without one while the reason or the type changes. A refused creation
// keeps what was held and is not reported: the next hold with other arguments tries again.
// Main thread only.
class PowerAssertion final : public PowerAssertionControlling
{
public:
    // Over the system's inhibitors.
    PowerAssertion();
    explicit PowerAssertion(std::shared_ptr<PowerInhibitor> inhibitor);
    PowerAssertion(const PowerAssertion &) = delete;
    PowerAssertion &operator=(const PowerAssertion &) = delete;

    std::optional<std::uint32_t> heldAssertionID() const override { return m_heldAssertionID; }
    void hold(bool keepDisplayOn, std::string_view reason) override;
    void release() override;

    static std::string_view assertionType(bool keepDisplayOn);

private:
    std::shared_ptr<PowerInhibitor> m_inhibitor;
    // Present together or absent together.
    std::optional<std::uint32_t> m_heldAssertionID;
    std::optional<std::string> m_heldType;
    std::optional<std::string> m_heldReason;
};

} // namespace stayvant
