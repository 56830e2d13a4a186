#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stayvant {

// The windows of an update check. Each question waits for the user's answer.
class UpdateAlerts
{
public:
    enum class Choice : std::uint8_t { releaseNotes, skip, later, install };

    virtual ~UpdateAlerts() = default;

    // A check the user asked for found nothing newer.
    virtual void upToDate(const std::string &version) = 0;
    virtual void checkFailed(const std::string &reason) = 0;
    // A newer release. Release Notes only when it has notes; install only when `canInstall`.
    virtual Choice available(const std::string &version, const std::string &currentVersion, bool hasNotes,
                             bool canInstall) = 0;
    // The download's progress window; `cancel` runs when the user cancels it.
    virtual void showProgress(const std::string &version, std::function<void()> cancel) = 0;
    virtual void progress(std::uint64_t received, std::uint64_t total) = 0;
    virtual void closeProgress() = 0;
    virtual void downloadFailed(const std::string &reason) = 0;
    // The verified package went to the installer; where it stays, and how to install it by hand.
    virtual void saved(const std::string &path) = 0;
    // The package manager replaced the program: true to relaunch now.
    virtual bool installed(const std::string &version) = 0;
};

// Message boxes, built in the interface language when shown.
class MessageBoxUpdateAlerts : public UpdateAlerts
{
public:
    MessageBoxUpdateAlerts();
    ~MessageBoxUpdateAlerts() override;

    void upToDate(const std::string &version) override;
    void checkFailed(const std::string &reason) override;
    Choice available(const std::string &version, const std::string &currentVersion, bool hasNotes,
                     bool canInstall) override;
    void showProgress(const std::string &version, std::function<void()> cancel) override;
    void progress(std::uint64_t received, std::uint64_t total) override;
    void closeProgress() override;
    void downloadFailed(const std::string &reason) override;
    void saved(const std::string &path) override;
    bool installed(const std::string &version) override;

private:
    struct Progress;
    std::unique_ptr<Progress> m_progress;
};

// Records what was shown, as lines such as "available 2.0"; answers from scripted choices.
class FakeUpdateAlerts : public UpdateAlerts
{
public:
    void upToDate(const std::string &version) override { shown.push_back("upToDate " + version); }
    void checkFailed(const std::string &reason) override { shown.push_back("checkFailed " + reason); }
    Choice available(const std::string &version, const std::string &, bool hasNotes, bool canInstall) override
    {
        shown.push_back("available " + version + (hasNotes ? " notes" : "") + (canInstall ? " install" : ""));
        if (choices.empty())
            return Choice::later;
        const Choice choice = choices.front();
        choices.erase(choices.begin());
        return choice;
    }
    void showProgress(const std::string &version, std::function<void()> cancel) override
    {
        shown.push_back("progress " + version);
        cancelProgress = std::move(cancel);
        if (onProgressShown)
            onProgressShown();
    }
    void progress(std::uint64_t received, std::uint64_t) override { lastReceived = received; }
    void closeProgress() override
    {
        shown.push_back("closeProgress");
        cancelProgress = nullptr;
    }
    void downloadFailed(const std::string &reason) override { shown.push_back("downloadFailed " + reason); }
    void saved(const std::string &path) override { shown.push_back("saved " + path); }
    bool installed(const std::string &version) override
    {
        shown.push_back("installed " + version);
        return relaunch;
    }

    std::vector<std::string> shown;
    std::vector<Choice> choices;
    std::function<void()> cancelProgress;
    std::function<void()> onProgressShown;
    std::uint64_t lastReceived = 0;
    bool relaunch = true;
};

} // namespace stayvant
