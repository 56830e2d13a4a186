#pragma once

#include "Core/Engine/Date.h"
#include "DirectFeatures/UpdateFeed.h"
#include "Platform/InstallationForm.h"
#include "Platform/Updater.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QSslConfiguration>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QNetworkReply;

namespace stayvant {

class Relauncher;
class RelaunchWatch;
class Scheduler;
class UpdateAlerts;
class UpdateDownload;
class UserDefaults;

// What a build knows of its updates.
struct FeedUpdaterSettings
{
    std::string feedUrl;   // https
    std::string publicKey; // raw Ed25519 key; set when the controller starts
    std::string version;   // ours, shown in the windows
    std::uint64_t build = 0;
    std::string arch;      // Debian architecture of the packages we take
    InstallationForm form = InstallationForm::other;
    std::filesystem::path downloadFolder; // private; packages land here
    std::filesystem::path program;        // our executable, watched after a hand-over
};

struct FeedUpdaterServices
{
    UserDefaults *defaults = nullptr;
    UpdateAlerts *alerts = nullptr;
    Scheduler *scheduler = nullptr;
    Relauncher *relauncher = nullptr;
    Clock clock;
    // Where packages and release notes go; empty: QDesktopServices::openUrl.
    std::function<bool(const QUrl &)> openUrl;
    // The TLS settings of every request; empty: the system's.
    std::optional<QSslConfiguration> ssl;
    // Ends the application normally; empty: a queued QCoreApplication::quit.
    std::function<void()> quit;
};

// Checks an https feed of signed releases, offers the newest one above this build, and hands a
// verified package to the system's installer. Main thread only.
class FeedUpdater : public Updater
{
    Q_OBJECT

public:
    static constexpr const char *automaticChecksKey = "updates.automaticChecks";
    static constexpr const char *lastCheckKey = "updates.lastCheck";
    static constexpr const char *skippedBuildKey = "updates.skippedBuild";

    FeedUpdater(FeedUpdaterSettings settings, FeedUpdaterServices services, QObject *parent = nullptr);
    ~FeedUpdater() override;

    // Checks become possible; the first automatic one follows a minute later.
    void start(std::string publicKey);
    bool started() const { return m_started; }
    // Where the settings are kept: given once the application's store exists.
    void useDefaults(UserDefaults &defaults) { m_services.defaults = &defaults; }

    bool canCheck() const override;
    bool automaticallyChecks() const override;
    void setAutomaticallyChecks(bool on) override;
    void checkForUpdates() override;

private:
    enum class Phase : std::uint8_t { idle, checking, downloading };

    void setPhase(Phase phase);
    void scheduleAutomatic(Seconds delay);
    void automaticTick();
    void check(bool manual);
    void feedArrived(bool manual);
    void offer(const UpdateFeed::Release &release, bool manual);
    void download(const UpdateFeed::Release &release);
    void handOver(const std::string &path, const std::string &version);
    void openUrl(const QUrl &url);
    std::optional<std::uint64_t> skippedBuild() const;

    FeedUpdaterSettings m_settings;
    FeedUpdaterServices m_services;
    QNetworkAccessManager m_network;
    // Made on first use: the system's default loads the TLS library, which an idle run never needs.
    const QSslConfiguration &ssl();
    std::optional<QSslConfiguration> m_ssl;
    QPointer<QNetworkReply> m_feed;
    QByteArray m_feedBytes;
    bool m_feedTooLarge = false;
    std::unique_ptr<UpdateDownload> m_download;
    std::unique_ptr<RelaunchWatch> m_relaunchWatch;
    Phase m_phase = Phase::idle;
    bool m_started = false;
};

} // namespace stayvant
