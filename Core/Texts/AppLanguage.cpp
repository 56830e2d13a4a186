/*
 * Decides the interface language and hands out the string tables and locales for it. A supported
 * choice stored in the user defaults wins; otherwise the system's preferences are matched against
 * the supported languages, with English as the last resort. The static functions forward to one
 * shared State, whose mutex guards the source pointers, the cached choice and the table cache.
 * That mutex is not recursive, so current() and selection() must be called without holding it.
 */
#include "Core/Texts/AppLanguage.h"

#include "Core/Texts/LanguageObserver.h"
#include "Core/Texts/StringBundle.h"
#include "Core/Texts/SystemLocale.h"
#include "Platform/UserDefaults.h"

#include <unicode/localebuilder.h>
#include <unicode/localematcher.h>

#include <algorithm>

namespace stayvant {

namespace {

// Built once on first use, and concurrent first calls wait for that one construction. The locales
// are added in the order of the supported array, so the index of a match is also an index into
// that array.
const icu::LocaleMatcher &supportedMatcher()
{
    static const icu::LocaleMatcher matcher = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::LocaleMatcher::Builder builder;
        for (std::string_view code : AppLanguage::supported)
            builder.addSupportedLocale(icu::Locale::forLanguageTag(code, status));
        // With no default locale, a failed match gives a negative index instead of a language, and
        // bestMatch chooses English itself.
        builder.setNoDefaultLocale();
        return builder.build(status);
    }();
    return matcher;
}

} // namespace

const std::map<std::string_view, std::string_view, std::less<>> &AppLanguage::nativeNames()
{
    static const std::map<std::string_view, std::string_view, std::less<>> names{
        {"en", "English"},          {"ru", "Русский"},  {"de", "Deutsch"},
        {"es", "Español"},          {"fr", "Français"}, {"pt-BR", "Português (Brasil)"},
        {"tr", "Türkçe"},           {"ja", "日本語"},   {"ko", "한국어"},
        {"zh-Hans", "简体中文"},    {"ar", "العربية"},  {"hi", "हिन्दी"},
        {"id", "Bahasa Indonesia"}, {"ur", "اردو"},     {"bn", "বাংলা"},
    };
    return names;
}

bool AppLanguage::isSupported(std::string_view code)
{
    return std::ranges::find(supported, code) != supported.end();
}

std::string AppLanguage::bestMatch(const std::vector<std::string> &preferences)
{
    std::vector<icu::Locale> desired;
    for (const std::string &tag : preferences) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
        // A tag that ICU refuses or that names no language, such as "und", is skipped, so the
        // remaining preferences still count.
        if (U_SUCCESS(status) && !locale.isBogus() && *locale.getLanguage() != '\0')
            desired.push_back(std::move(locale));
    }
    if (desired.empty())
        return "en";
    UErrorCode status = U_ZERO_ERROR;
    auto iterator = icu::Locale::RangeIterator(desired.begin(), desired.end());
    const icu::LocaleMatcher::Result result = supportedMatcher().getBestMatchResult(iterator, status);
    if (U_FAILURE(status) || result.getSupportedIndex() < 0)
        return "en";
    return std::string(supported[std::size_t(result.getSupportedIndex())]);
}

icu::Locale AppLanguage::makeLocale(std::string_view code, const std::optional<std::string> &region,
                                    HourCycle hourCycle)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::LocaleBuilder builder;
    builder.setLanguageTag(code);
    // The system's region replaces the one in the code: "pt-BR" with region "PT" becomes
    // Portuguese for PT. Without a region, the code's own is cleared.
    builder.setRegion(region ? std::string_view(*region) : std::string_view());
    builder.setUnicodeLocaleKeyword("hc", hourCycle == HourCycle::h12 ? "h12" : "h23");
    icu::Locale locale = builder.build(status);
    if (U_FAILURE(status)) {
        // A region the builder refuses: keep the language and the clock.
        status = U_ZERO_ERROR;
        builder.setRegion({});
        locale = builder.build(status);
    }
    return locale;
}

bool AppLanguage::isRightToLeft(std::string_view code)
{
    UErrorCode status = U_ZERO_ERROR;
    return icu::Locale::forLanguageTag(code, status).isRightToLeft();
}

AppLanguage::State::State(UserDefaults &defaults, const SystemLocale &system)
    : m_defaults(&defaults)
    , m_system(&system)
{
}

void AppLanguage::State::setSources(UserDefaults &defaults, const SystemLocale &system)
{
    const std::lock_guard guard(m_lock);
    m_defaults = &defaults;
    m_system = &system;
}

// The caller must hold m_lock. The defaults are read at most once; a stored code that is not
// supported counts as no choice but is left in the store.
std::optional<std::string> AppLanguage::State::selectionLocked()
{
    if (!m_loaded) {
        std::optional<std::string> stored = m_defaults->stringValue(selectionKey);
        m_selection = stored && isSupported(*stored) ? std::move(stored) : std::nullopt;
        m_loaded = true;
    }
    return m_selection;
}

std::optional<std::string> AppLanguage::State::selection()
{
    const std::lock_guard guard(m_lock);
    return selectionLocked();
}

std::string AppLanguage::State::automaticChoice()
{
    const SystemLocale *system;
    {
        // Only the pointer is copied under the lock, so other threads are not held up while the
        // system is queried.
        const std::lock_guard guard(m_lock);
        system = m_system;
    }
    return bestMatch(system->preferredLanguages());
}

std::string AppLanguage::State::current()
{
    if (std::optional<std::string> chosen = selection())
        return std::move(*chosen);
    return automaticChoice();
}

std::shared_ptr<const StringTable> AppLanguage::State::bundle(const StringBundle &base)
{
    // Taken before the lock, because current() locks the same mutex and a second lock on this
    // thread could deadlock.
    const std::string code = current();
    std::string key = base.path() + "|" + code;
    const std::lock_guard guard(m_lock);
    if (const auto it = m_bundles.find(key); it != m_bundles.end())
        return it->second;
    std::shared_ptr<const StringTable> table = base.openTable(code);
    // The base table stands in for a missing language table and is cached under that language's
    // key, so later calls do not try to open the missing one again.
    if (!table)
        table = base.openBaseTable();
    m_bundles.emplace(std::move(key), table);
    return table;
}

icu::Locale AppLanguage::State::locale()
{
    const std::string code = current();
    const SystemLocale *system;
    {
        const std::lock_guard guard(m_lock);
        system = m_system;
    }
    return makeLocale(code, system->regionCode(), system->hourCycle());
}

bool AppLanguage::State::select(std::optional<std::string_view> code)
{
    std::optional<std::string> chosen;
    if (code && isSupported(*code))
        chosen = std::string(*code);
    UserDefaults *defaults;
    {
        const std::lock_guard guard(m_lock);
        // selectionLocked reads the stored choice first if need be, so choosing what is already
        // stored counts as no change and writes nothing.
        if (selectionLocked() == chosen)
            return false;
        m_selection = chosen;
        m_loaded = true;
        defaults = m_defaults;
    }
    // The defaults are written after the lock is released, and both keys are set or removed
    // together.
    if (chosen) {
        defaults->set(selectionKey, *chosen);
        defaults->set(languagesKey, std::vector<std::string>{*chosen});
    } else {
        defaults->remove(selectionKey);
        defaults->remove(languagesKey);
    }
    return true;
}

AppLanguage::State &AppLanguage::state()
{
    // Until configure runs (and in programs that never call it): an in-memory store.
    static InMemoryUserDefaults fallbackDefaults;
    static const QtSystemLocale desktopLocale;
    // Built after its two sources, and so destroyed before them: function statics go in reverse
    // order of construction.
    static State shared(fallbackDefaults, desktopLocale);
    return shared;
}

void AppLanguage::configure(UserDefaults &standardDefaults, const SystemLocale &system)
{
    state().setSources(standardDefaults, system);
}

std::optional<std::string> AppLanguage::selection()
{
    return state().selection();
}

std::string AppLanguage::automaticChoice()
{
    return state().automaticChoice();
}

std::string AppLanguage::current()
{
    return state().current();
}

std::shared_ptr<const StringTable> AppLanguage::bundle(const StringBundle &base)
{
    return state().bundle(base);
}

icu::Locale AppLanguage::locale()
{
    return state().locale();
}

bool AppLanguage::isRightToLeft()
{
    return isRightToLeft(current());
}

void AppLanguage::select(std::optional<std::string_view> code)
{
    // The observer is told only after the new choice is in place, so text rebuilt in response
    // already uses the new language. An unchanged choice tells nobody.
    if (state().select(code))
        LanguageObserver::shared().bump();
}

} // namespace stayvant
