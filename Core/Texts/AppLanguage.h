#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <unicode/locid.h>

namespace stayvant {

class SystemLocale;
class StringBundle;
class StringTable;
class UserDefaults;
enum class HourCycle : std::uint8_t;

// The interface language: the user's choice among the supported languages, or the system's.
// Every text and format is built with its table (bundle) and locale at the moment it is shown, so
// a new choice takes effect at once. Usable from any thread; select only on the main thread.
class AppLanguage
{
public:
    AppLanguage() = delete;

    // In the order the language picker shows them.
    static constexpr std::array<std::string_view, 15> supported{
        "en", "ru", "de", "es", "fr", "pt-BR", "tr", "ja", "ko", "zh-Hans", "ar", "hi", "id", "ur", "bn"};
    // Each language's name in that language.
    static const std::map<std::string_view, std::string_view, std::less<>> &nativeNames();
    // Exactly one of the 15 codes: "pt-br" is not.
    static bool isSupported(std::string_view code);

    // Key of the choice in the user defaults, and of the one-element list the application's own
    // start-up reads to pick its language.
    static constexpr std::string_view selectionKey = "appLanguage";
    static constexpr std::string_view languagesKey = "AppleLanguages";

    // Start-up injection: the standard user defaults and the system's locale. Call it before the
    // first text is built; without it an in-memory store and the desktop's locale are used.
    static void configure(UserDefaults &standardDefaults, const SystemLocale &system);

    static std::optional<std::string> selection();
    static std::string automaticChoice();
    static std::string current();
    static std::shared_ptr<const StringTable> bundle(const StringBundle &base);
    static icu::Locale locale();
    static bool isRightToLeft();
    // Stores the choice (an unsupported code counts as automatic) and tells LanguageObserver::shared.
    static void select(std::optional<std::string_view> code);

    // The supported code the preference order selects, "en" when none matches.
    static std::string bestMatch(const std::vector<std::string> &preferences);
    // Language and script of the code, with the system's region and hour cycle.
    static icu::Locale makeLocale(std::string_view code, const std::optional<std::string> &region,
                                  HourCycle hourCycle);
    static bool isRightToLeft(std::string_view code);

    // The mutable part: the stored choice and the per-language tables. One shared instance serves
    // the statics above; tests make their own.
    class State
    {
    public:
        State(UserDefaults &defaults, const SystemLocale &system);

        void setSources(UserDefaults &defaults, const SystemLocale &system);

        std::optional<std::string> selection();
        std::string automaticChoice();
        std::string current();
        std::shared_ptr<const StringTable> bundle(const StringBundle &base);
        icu::Locale locale();
        // Stores the choice; true when it changed (the caller then tells the observer).
        bool select(std::optional<std::string_view> code);

    private:
        std::optional<std::string> selectionLocked();

        std::mutex m_lock;
        UserDefaults *m_defaults;
        const SystemLocale *m_system;
        std::optional<std::string> m_selection;
        bool m_loaded = false;
        std::unordered_map<std::string, std::shared_ptr<const StringTable>> m_bundles;
    };

    static State &state();
};

} // namespace stayvant
