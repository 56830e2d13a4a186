#pragma once

#include "DirectFeatures/FeedUpdater.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace stayvant {

// Holds the updater from the edition's creation on; checks begin only when started with a valid
// key and the build has a feed.
class UpdaterController
{
public:
    // Alerts and relauncher left empty are the real ones, owned here.
    UpdaterController(FeedUpdaterSettings settings, FeedUpdaterServices services);
    ~UpdaterController();

    // This build's feed, version and build number, architecture, installation form, download
    // folder and executable.
    static FeedUpdaterSettings settingsForThisBuild(std::string version, std::uint64_t build);

    // The raw key when the text is standard Base64 of exactly 32 bytes, padded.
    static std::optional<std::string> decodePublicKey(std::string_view base64);

    // False, and nothing starts, without a feed or without a valid key. Says nothing: the edition
    // reports a bad key.
    bool start(std::string_view base64PublicKey);

    FeedUpdater &updater() const { return *m_updater; }

private:
    std::unique_ptr<UpdateAlerts> m_ownAlerts;
    std::unique_ptr<Relauncher> m_ownRelauncher;
    std::string m_feedUrl;
    std::unique_ptr<FeedUpdater> m_updater;
};

} // namespace stayvant
