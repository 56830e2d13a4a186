/*
 * Checks how the interface language is chosen, stored and announced. The fixture's tests work on
 * an AppLanguage::State of their own, between a store that counts its writes and a system whose
 * settings they change: a stored choice comes first, else the system's preferences are matched.
 * The shared test goes through the static functions, which are configured first, and follows one
 * selection to the store, the observer's revision and the root's layout direction.
 */
#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/LanguageObserver.h"
#include "Core/Texts/StringBundle.h"
#include "CountingDefaults.h"
#include "FakeSystemLocale.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

using namespace stayvant;

namespace {

// Each test gets its own store, system and state, so a choice or table kept by one state cannot
// reach the next test.
class AppLanguageState : public ::testing::Test
{
protected:
    CountingDefaults defaults;
    FakeSystemLocale system;
    // Has to stay below the other two: members are built in the order they are declared, and this
    // one is built from both.
    AppLanguage::State state{defaults, system};
};

} // namespace

TEST(AppLanguage, ListsFifteenLanguagesWithTheirOwnNames)
{
    ASSERT_EQ(AppLanguage::supported.size(), 15u);
    EXPECT_EQ(AppLanguage::supported.front(), "en");
    EXPECT_EQ(AppLanguage::supported[5], "pt-BR");
    EXPECT_EQ(AppLanguage::supported.back(), "bn");
    // Equal sizes and a name for each supported code together rule out names for languages that
    // are not supported.
    EXPECT_EQ(AppLanguage::nativeNames().size(), 15u);
    for (std::string_view code : AppLanguage::supported)
        EXPECT_TRUE(AppLanguage::nativeNames().contains(code)) << code;
    EXPECT_EQ(AppLanguage::nativeNames().at("zh-Hans"), "简体中文");
    // The check is exact, in case as well as region: "pt-BR" is supported but "pt-br" is not.
    // Finding a near match is left to bestMatch().
    EXPECT_FALSE(AppLanguage::isSupported("pt-br"));
    EXPECT_FALSE(AppLanguage::isSupported("zh-hans"));
    EXPECT_FALSE(AppLanguage::isSupported("de-DE"));
}

TEST(AppLanguage, MatchesThePreferenceOrderToASupportedLanguage)
{
    // The order of preference decides: "de-AT" before "ru" gives "de", although "ru" is itself a
    // supported code. "zh-CN" reaches "zh-Hans" with only the language in common. Unknown codes,
    // "C" and an empty list end at "en".
    const struct
    {
        std::vector<std::string> preferences;
        const char *expected;
    } cases[] = {
        {{"fr-CA", "en-US"}, "fr"}, {{"pt-PT"}, "pt-BR"}, {{"zh-CN"}, "zh-Hans"},
        {{"en-GB"}, "en"},          {{"es-419"}, "es"},   {{"de-AT", "ru"}, "de"},
        {{"xx-YY", "tlh"}, "en"},   {{"C"}, "en"},        {{}, "en"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppLanguage::bestMatch(c.preferences), c.expected) << testing::PrintToString(c.preferences);
}

TEST(AppLanguage, WritesRightToLeftOnlyForArabicAndUrdu)
{
    // For a code other than these two the right-hand side is false, so a further language marked
    // as right to left fails too.
    for (std::string_view code : AppLanguage::supported)
        EXPECT_EQ(AppLanguage::isRightToLeft(code), code == "ar" || code == "ur") << code;
}

TEST_F(AppLanguageState, FollowsTheSystemUntilAValidChoiceIsStored)
{
    system.languages = {"ru-RU", "en-US"};
    // selection() is the stored choice alone and stays empty here, while current() still finds a
    // language.
    EXPECT_EQ(state.selection(), std::nullopt);
    EXPECT_EQ(state.current(), "ru");
    system.languages = {"fr-CA"};
    EXPECT_EQ(state.current(), "fr") << "the system's order is read on every call";
}

TEST_F(AppLanguageState, UsesAStoredChoiceReadOncePerProcess)
{
    defaults.set("appLanguage", std::string("de"));
    system.languages = {"ru"};
    EXPECT_EQ(state.current(), "de");
    // Written past the state, which has already read "de" and keeps to it.
    defaults.set("appLanguage", std::string("fr"));
    EXPECT_EQ(state.current(), "de");
}

TEST_F(AppLanguageState, IgnoresAnUnsupportedStoredChoiceAndLeavesItInPlace)
{
    for (const char *stored : {"pt-br", "de-DE", ""}) {
        // A state keeps what it read first, so each value needs a new store and a new state.
        CountingDefaults store;
        store.set("appLanguage", std::string(stored));
        AppLanguage::State fresh(store, system);
        EXPECT_EQ(fresh.selection(), std::nullopt) << stored;
        EXPECT_EQ(fresh.current(), "en");
        // Reading an unusable choice must not clean it up: the store still holds the same text.
        EXPECT_EQ(store.stringValue("appLanguage"), stored);
    }
}

TEST_F(AppLanguageState, SelectingStoresTheChoiceOnlyWhenItChanges)
{
    EXPECT_TRUE(state.select("ru"));
    EXPECT_EQ(state.current(), "ru");
    EXPECT_EQ(defaults.stringValue("appLanguage"), "ru");
    // One selection writes two keys: the code as a string and a list with that code alone.
    EXPECT_EQ(defaults.object("AppleLanguages"), DefaultsValue(std::vector<std::string>{"ru"}));

    // Counting writes also catches the same value being written again, which comparing the stored
    // values would miss.
    const int writes = defaults.writes;
    EXPECT_FALSE(state.select("ru"));
    EXPECT_EQ(defaults.writes, writes);

    // An unsupported code counts as automatic: both keys go.
    EXPECT_TRUE(state.select("xx"));
    EXPECT_EQ(state.selection(), std::nullopt);
    EXPECT_FALSE(defaults.object("appLanguage"));
    EXPECT_FALSE(defaults.object("AppleLanguages"));

    const int afterRemoval = defaults.writes;
    EXPECT_FALSE(state.select(std::nullopt));
    EXPECT_EQ(defaults.writes, afterRemoval);
}

TEST_F(AppLanguageState, LocaleTakesTheSystemRegionAndClock)
{
    state.select("pt-BR");
    system.region = "DE";
    system.cycle = HourCycle::h23;
    // Only the language comes from the choice. Region and hour cycle are the system's, so "pt-BR"
    // on a system in DE gives "pt" with "DE", and the BR is dropped.
    const icu::Locale locale = state.locale();
    EXPECT_STREQ(locale.getLanguage(), "pt");
    EXPECT_STREQ(locale.getCountry(), "DE");
    UErrorCode status = U_ZERO_ERROR;
    EXPECT_EQ(locale.getUnicodeKeywordValue<std::string>("hc", status), "h23");

    state.select("zh-Hans");
    // With no system region the country stays empty, but the script is part of the choice and
    // remains.
    system.region.reset();
    system.cycle = HourCycle::h12;
    const icu::Locale chinese = state.locale();
    EXPECT_STREQ(chinese.getLanguage(), "zh");
    EXPECT_STREQ(chinese.getScript(), "Hans");
    EXPECT_STREQ(chinese.getCountry(), "");
    EXPECT_EQ(chinese.getUnicodeKeywordValue<std::string>("hc", status), "h12");
}

TEST_F(AppLanguageState, OpensEachLanguagesTableOnceAndFallsBackToTheBaseTable)
{
    const TranslationLine german[] = {{"menu.settings", "", "Einstellungen…"}};
    const TranslationLine english[] = {{"menu.sessionsWorking", "one", "%lld agent session working"}};
    const StringBundle bundle("Test.bundle", {{"de", german}, {"en", english}});

    state.select("de");
    const auto first = state.bundle(bundle);
    EXPECT_EQ(first->language(), "de");
    state.select("fr");
    const auto french = state.bundle(bundle);
    EXPECT_EQ(french->language(), "en") << "no French table: the bundle's own";
    EXPECT_EQ(state.bundle(bundle), french);
    state.select("de");
    // Back from French, German gives the table opened first and not a second one.
    EXPECT_EQ(state.bundle(bundle), first);

    // Another base bundle has its own cache entries.
    const StringBundle bare("Bare.bundle", {});
    EXPECT_NE(state.bundle(bare), first);
    EXPECT_EQ(state.bundle(bare)->find("menu.settings"), nullptr);
}

// The shared state behind the statics: selecting bumps the shared observer once per change.
TEST(AppLanguageShared, SelectBumpsTheObserverOnlyOnChange)
{
    // Static because configure() hands them to state shared by the whole process, which lasts
    // longer than this test's body.
    static CountingDefaults defaults;
    static FakeSystemLocale system;
    AppLanguage::configure(defaults, system);
    // Makes the language automatic before the signals are connected, so that choosing "ar" is a
    // real change and a bump made here is not counted.
    AppLanguage::select(std::nullopt);

    LanguageObserver &observer = LanguageObserver::shared();
    LocalizedRoot root(observer);
    int revisions = 0;
    int rootChanges = 0;
    // The shared observer lives on after the test. With root as the context the connection ends
    // with root, so the lambda is not called once the counter it refers to is gone.
    QObject::connect(&observer, &LanguageObserver::revisionChanged, &root, [&] { ++revisions; });
    QObject::connect(&root, &LocalizedRoot::changed, &root, [&] { ++rootChanges; });
    // The revision is shared by the process and may have moved already, so only its increase is
    // checked.
    const int before = observer.revision();

    AppLanguage::select("ar");
    EXPECT_EQ(observer.revision(), before + 1);
    EXPECT_EQ(defaults.stringValue("appLanguage"), "ar");
    EXPECT_EQ(root.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(root.locale().language(), QLocale::Arabic);

    AppLanguage::select("ar");
    EXPECT_EQ(observer.revision(), before + 1);
    EXPECT_EQ(revisions, 1);
    EXPECT_EQ(rootChanges, 1);

    AppLanguage::select(std::nullopt);
    EXPECT_EQ(observer.revision(), before + 2);
    EXPECT_EQ(root.layoutDirection(), Qt::LeftToRight);
    EXPECT_FALSE(defaults.object("appLanguage"));
}

TEST(LanguageObserver, AssigningTheSameRevisionNotifiesNobody)
{
    LanguageObserver observer;
    int notifications = 0;
    QObject::connect(&observer, &LanguageObserver::revisionChanged, &observer, [&] { ++notifications; });
    // A new observer starts at 0, so this assigns the value it already has.
    observer.setRevision(0);
    EXPECT_EQ(notifications, 0);
    observer.bump();
    EXPECT_EQ(observer.revision(), 1);
    EXPECT_EQ(notifications, 1);
}
