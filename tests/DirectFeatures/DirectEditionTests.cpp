// The direct edition's own duties: the update key's check, folder access, and the order in which it
// starts and stops its parts.
#include "DirectFeatures/DirectEdition.h"
#include "DirectFeatures/ProcessCatalog.h"
#include "DirectFeatures/ProcessWatcher.h"
#include "DirectFeatures/ShellFunctionInstaller.h"

#include "tests/App/ModelFixture.h"
#include "tests/DirectFeatures/ChildProcess.h"
#include "tests/DirectFeatures/LidClosedDoubles.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TemporaryFolder.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <sstream>

using namespace stayvant;
using namespace stayvant::testing;

namespace {

// The text length alone cannot tell 31, 32 and 33 bytes apart: each fills eleven groups of four,
// so each gives 44 characters, ending in "==", "=" and no padding.
std::string base64Of(int bytes)
{
    return QByteArray(bytes, '\x5b').toBase64().toStdString();
}

// Runs checkUpdateKey over one good key and eight near misses, and compares both the verdict and
// the whole log text, so a refusal has to print its line exactly once and a good key has to print
// nothing.
TEST(DirectEditionUpdateKey, ValidOnlyAsThirtyTwoPaddedBase64Bytes)
{
    const std::string valid = base64Of(32);
    // 32 bytes are ten groups of three and two left over, hence 44 characters with a single '=' at
    // the end. The rows below cut and patch at fixed positions and rely on this shape.
    ASSERT_EQ(valid.size(), 44u);
    ASSERT_EQ(valid.back(), '=');
    const struct
    {
        std::string key;
        bool valid;
    } rows[] = {
        {valid, true},
        {base64Of(31), false},
        {base64Of(33), false},
        {"", false},
        {valid.substr(0, 20) + "\n" + valid.substr(20), false},
        {valid.substr(0, 43), false}, // what Qt's strict decoding still accepts
        {" " + valid, false},
        {valid.substr(0, 40) + "=" + valid.substr(41), false},
        {std::string(44, '='), false},
    };
    const std::string line = "Stayvant: UpdatePublicKey is missing or invalid; updates are off in this build.\n";
    for (const auto &row : rows) {
        std::ostringstream log;
        EXPECT_EQ(DirectEdition::checkUpdateKey(row.key, log), row.valid) << row.key;
        EXPECT_EQ(log.str(), row.valid ? "" : line) << row.key;
    }
}

class DirectEditionTest : public ModelTest
{
public:
    // Builds an edition from the fixture's doubles. The log is handed over as a pointer, so the
    // fixture has to outlive the edition; the tests keep the edition in a local variable for that
    // reason. The client pointer is read after lid.services() has run.
    std::shared_ptr<DirectEdition> makeEdition()
    {
        DirectEditionServices services;
        services.loginShell = [] { return std::filesystem::path("/bin/zsh"); };
        services.shellRC = folder.path(); // a folder: the installer finds it unreadable
        services.log = &log;
        services.lidClosed = lid.services(defaults);
        client = lid.client;
        return std::make_shared<DirectEdition>(std::move(services));
    }

    TemporaryFolder folder;
    std::ostringstream log;
    LidClosedDoubles lid;
    // Borrowed from the doubles, and null until makeEdition() has run.
    FakeLidHelperClient *client = nullptr;
};

// Order is tested by sampling: a hook on the fake client notes the state of another part at the
// moment the lid helper is called, and the test compares that with the state after start() or
// stop() has returned.
TEST_F(DirectEditionTest, StartsTheLidFirstAndStopsItFirst)
{
    // The mode is already on and the model already holds when start() runs, so the lid part has a
    // reason to acquire at once.
    defaults.set(LidClosedMode::defaultsKey, true);
    auto direct = makeEdition();
    make();
    model->setIsHoldingAssertion(true);

    using Kind = ShellFunctionInstaller::Status::Kind;
    // An empty optional would also differ from unreadable, so the assertion on the recorded calls
    // is needed to show that acquire really happened.
    std::optional<Kind> shellWhenAsked;
    client->onCall = [&](FakeLidHelperClient::Call) { shellWhenAsked = direct->shellFunction().status().kind; };
    direct->start(*model);
    ASSERT_EQ(client->calls, std::vector{FakeLidHelperClient::Call::acquire});
    EXPECT_NE(shellWhenAsked, Kind::unreadable); // the lid was asked before the shell file was read
    EXPECT_EQ(direct->shellFunction().status().kind, Kind::unreadable);
    EXPECT_FALSE(direct->updateKeyIsValid()); // this build has no key
    EXPECT_EQ(log.str(), "Stayvant: UpdatePublicKey is missing or invalid; updates are off in this build.\n");

    // A watched process still has its hold when the lease is given back.
    ChildProcess child({"sleep", "600"});
    std::optional<RunningProcess> process;
    // Polled, because a new child may be listed by its pid before it runs sleep; matching the
    // command as well waits for that moment.
    waitUntil([&] {
        for (const RunningProcess &candidate : ProcessCatalog::list(*direct->processes().sources().table, {}))
            if (candidate.pid == child.pid() && candidate.command == "sleep")
                process = candidate;
        return process.has_value();
    });
    ASSERT_TRUE(process);
    direct->processes().watch(*process);
    ASSERT_EQ(direct->processes().watchedIDs().size(), 1u);
    std::optional<std::size_t> watchedWhenReleased;
    // Replaces the first hook. One watched process at the release and none after stop() together
    // show that the lease goes back before the watches are dropped.
    client->onCall = [&](FakeLidHelperClient::Call) { watchedWhenReleased = direct->processes().watchedIDs().size(); };
    direct->stop();
    EXPECT_EQ(client->calls.back(), FakeLidHelperClient::Call::releaseAndWait);
    EXPECT_EQ(watchedWhenReleased, 1u);
    EXPECT_TRUE(direct->processes().watchedIDs().empty());
    // The model goes while the edition, and the locals that the hook refers to, still exist.
    model.reset();
}

TEST_F(DirectEditionTest, EveryCallMakesItsOwnFolderAccess)
{
    auto direct = makeEdition();
    // Both results stay alive until the comparison, so different addresses do mean different
    // objects.
    const auto first = direct->makeFolderAccess();
    const auto second = direct->makeFolderAccess();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
}

TEST_F(DirectEditionTest, OffersTheLidSectionAmongItsSettings)
{
    auto direct = makeEdition();
    const EditionView view = direct->settingsSections();
    EXPECT_EQ(view.component, QUrl(QStringLiteral("qrc:/qt/qml/Stayvant/Direct/DirectSettingsSections.qml")));
    // A missing property or one of another type would give a null pointer here, which the next
    // assertion catches. The mode's defaults key is not set in this test, so the presenter reports
    // it as off.
    auto *presenter = view.properties.value(QStringLiteral("lidClosed")).value<QObject *>();
    ASSERT_TRUE(presenter);
    EXPECT_EQ(presenter->property("enabled"), QVariant(false));
}

} // namespace
