#pragma once

#include "Stayvant/AppWindows.h"

#include <memory>

namespace stayvant {

class WindowCoordinator;

// The windows on a screen: the coordinator of the view module, which this adapter owns.
class ShownWindows final : public AppWindows
{
public:
    explicit ShownWindows(std::unique_ptr<WindowCoordinator> coordinator);
    ~ShownWindows() override;

    void launchCompleted(bool atLogin) override;
    void reopen() override;
    std::unique_ptr<QMenu> dockMenu() override;
    void saveWindowFrames() override;

    WindowCoordinator &coordinator() const { return *m_coordinator; }

protected:
    void showSettings() override;

private:
    std::unique_ptr<WindowCoordinator> m_coordinator;
};

} // namespace stayvant

// The view module's one entry point, looked up by name (makeShownWindowsSymbol) when it is loaded.
extern "C" stayvant::MakeShownWindows stayvant_make_shown_windows;
