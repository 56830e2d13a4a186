/*
 * Builds a FeedUpdater from its settings and services and guards its start: a key is passed on
 * only when its text decodes to a full public key and the feed is https. The constructor fills in
 * missing services first and keeps its own copy of the feed address, since start checks it after
 * the settings have been moved away.
 */
#include "DirectFeatures/UpdaterController.h"

#include "DirectFeatures/BuildSettings.h"
#include "Core/Integrations/ConfigFile.h"
#include "DirectFeatures/UpdateAlerts.h"
#include "DirectFeatures/UpdateSignature.h"
#include "Platform/Relauncher.h"

#include <QByteArray>
#include <QStandardPaths>

#include <algorithm>

namespace stayvant {

namespace {

// The services hold plain pointers, so a default made here is kept in the caller's unique_ptr,
// which must outlive the updater. A service that was passed in leaves its unique_ptr empty.
FeedUpdaterServices withOwn(FeedUpdaterServices services, std::unique_ptr<UpdateAlerts> &alerts,
                            std::unique_ptr<Relauncher> &relauncher)
{
    if (!services.alerts) {
        alerts = std::make_unique<MessageBoxUpdateAlerts>();
        services.alerts = alerts.get();
    }
    if (!services.relauncher) {
        relauncher = std::make_unique<ShellRelauncher>(RealHome::path());
        services.relauncher = relauncher.get();
    }
    return services;
}

} // namespace

UpdaterController::UpdaterController(FeedUpdaterSettings settings, FeedUpdaterServices services)
    : m_feedUrl(settings.feedUrl)
{
    m_updater = std::make_unique<FeedUpdater>(std::move(settings),
                                              withOwn(std::move(services), m_ownAlerts, m_ownRelauncher));
}

// m_updater is declared after the owned services, so it is destroyed first, while they are still
// alive.
UpdaterController::~UpdaterController() = default;

FeedUpdaterSettings UpdaterController::settingsForThisBuild(std::string version, std::uint64_t build)
{
    FeedUpdaterSettings settings;
    settings.feedUrl = std::string(updateFeedUrl);
    settings.version = std::move(version);
    settings.build = build;
    settings.arch = UpdateFeed::debianArchitecture();
    settings.form = installationForm();
    settings.downloadFolder =
        std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString())
        / "Stayvant" / "updates";
    std::error_code error;
    // With the error code given, a failed read leaves an empty path instead of throwing.
    settings.program = std::filesystem::read_symlink("/proc/self/exe", error);
    return settings;
}

std::optional<std::string> UpdaterController::decodePublicKey(std::string_view base64)
{
    // Base64's own alphabet only, padding only at the end: no white space, no line breaks. Qt's
    // strict mode still takes a key without its padding, so the full form is asked for here.
    const std::size_t data = base64.find_last_not_of('=') + 1;
    // 32 bytes take 44 characters: 43 of data and one "=". For "====" npos + 1 wraps to 0, so data
    // is 0 and the padding of 4 is refused.
    const bool shaped = !base64.empty() && base64.size() % 4 == 0 && base64.size() - data <= 2
                        && std::all_of(base64.begin(), base64.begin() + std::ptrdiff_t(data), [](char c) {
                               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                                      || c == '+' || c == '/';
                           });
    if (!shaped)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(base64.data(), qsizetype(base64.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // A well-shaped text can still have the wrong length: 44 characters ending in "==" hold 31
    // bytes.
    if (!decoded || std::size_t(decoded.decoded.size()) != UpdateSignature::publicKeySize)
        return std::nullopt;
    return decoded.decoded.toStdString();
}

bool UpdaterController::start(std::string_view base64PublicKey)
{
    std::optional<std::string> key = decodePublicKey(base64PublicKey);
    if (!key || !UpdateFeed::isHttps(m_feedUrl))
        return false;
    m_updater->start(std::move(*key));
    return true;
}

} // namespace stayvant
