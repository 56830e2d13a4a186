#pragma once

#include "Platform/PowerInhibitor.h"

#include <cstdint>
#include <functional>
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
    // Called on the main thread when the system took the held assertion back on its own: nothing is
    // held from then on, and the next hold creates a new one. Assertions that are never taken back
    // need not keep it.
    virtual void setLostHandler(std::function<void()> /*handler*/) {}
};

namespace AssertionType {
inline constexpr std::string_view preventUserIdleSystemSleep = "PreventUserIdleSystemSleep";
inline constexpr std::string_view preventUserIdleDisplaySleep = "PreventUserIdleDisplaySleep";
} // namespace AssertionType

// Owns at most one assertion. Replacing one creates the new assertion before releasing the old,
// so the machine is never without one while the reason or the type changes. A refused creation
// keeps what was held and is not reported: the next hold with other arguments tries again. An
// assertion the system takes back is forgotten and reported, so that the next hold asks again.
// Main thread only.
class PowerAssertion final : public PowerAssertionControlling
{
public:
    // Over the system's inhibitors.
    PowerAssertion();
    explicit PowerAssertion(std::shared_ptr<PowerInhibitor> inhibitor);
    ~PowerAssertion() override;
    PowerAssertion(const PowerAssertion &) = delete;
    PowerAssertion &operator=(const PowerAssertion &) = delete;

    std::optional<std::uint32_t> heldAssertionID() const override { return m_heldAssertionID; }
    void hold(bool keepDisplayOn, std::string_view reason) override;
    void release() override;
    void setLostHandler(std::function<void()> handler) override { m_lostHandler = std::move(handler); }

    static std::string_view assertionType(bool keepDisplayOn);

private:
    void lost(std::uint32_t id);
    void clear();

    std::shared_ptr<PowerInhibitor> m_inhibitor;
    std::function<void()> m_lostHandler;
    // Present together or absent together.
    std::optional<std::uint32_t> m_heldAssertionID;
    std::optional<std::string> m_heldType;
    std::optional<std::string> m_heldReason;
};

} // namespace stayvant
