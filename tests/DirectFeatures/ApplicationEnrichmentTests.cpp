/*
 * Checks how running processes are matched to installed desktop applications. One test feeds
 * control group paths to the parser that takes an application ID from a unit name. The fixture
 * writes desktop entries and small programs into a temporary folder, and the tests built on it
 * read them through XDGDesktopApplications. The last test indexes these applications, lists a fake
 * process table, enriches the list and compares the ID that each pid received. An ID can come from
 * the unit name or, where that gives none, from the path of the program.
 */
#include "DirectFeatures/ProcessCatalog.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace stayvant;
using namespace stayvant::testing;
namespace fs = std::filesystem;

namespace {

TEST(ApplicationEnrichment, UnitNamesOfLaunchedApplications)
{
    // A unit name reads as app, an optional launcher, the ID and a random part; a scope puts the
    // random part after a dash, a service after an @. For app-gnome-my\x2dapp-12.scope the pieces
    // between dashes are app, gnome, my\x2dapp and 12, and unescaping \x2d to a dash gives my-app.
    // app-a-b-c-d.scope has one piece too many, so no ID comes out.
    const struct
    {
        const char *controlGroup;
        std::optional<std::string> id;
    } cases[] = {
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Boxes-4711.scope",
         "org.gnome.Boxes"},
        {"/app.slice/app-org.gnome.Boxes-4711.scope", "org.gnome.Boxes"},
        {"/app.slice/app-gnome-my\\x2dapp-12.scope", "my-app"},
        {"/app.slice/app-flatpak-org.test.Flat-555.scope", "org.test.Flat"},
        {"/app.slice/app-org.kde.kate@a1b2.service", "org.kde.kate"},
        {"/app.slice/app-KDE-org.kde.kate.service", "org.kde.kate"},
        {"/app.slice/app-org.gnome.Boxes.scope", std::nullopt}, // a scope needs its random part
        {"/app.slice/app-a-b-c-d.scope", std::nullopt},
        {"/session.slice/org.gnome.Shell@x11.service", std::nullopt},
        {"/user.slice/user-1000.slice/session-2.scope", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProcessCatalog::applicationIDOfControlGroup(c.controlGroup), c.id) << c.controlGroup;
}

class Desktop : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The scripts are made executable so that a program lookup can accept them; the entries
        // below refer to them by bare name or by full path.
        fs::create_directories(bin);
        writeFile(bin / "gnome-boxes", "#!/bin/sh\n");
        fs::permissions(bin / "gnome-boxes", fs::perms::owner_all);
        writeFile(bin / "myapp", "#!/bin/sh\n");
        fs::permissions(bin / "myapp", fs::perms::owner_all);
        writeFile(bin / "hidden", "#!/bin/sh\n");
        fs::permissions(bin / "hidden", fs::perms::owner_all);

        const fs::path home = folder / "home/applications";
        const fs::path system = folder / "system/applications";
        fs::create_directories(home);
        fs::create_directories(system / "kde");
        writeFile(home / "org.gnome.Boxes.desktop",
                  "[Desktop Entry]\nType=Application\nName=Boxes\n"
                  "Name[de]=Boxen\nExec=gnome-boxes %U\nIcon=org.gnome.Boxes\n"
                  "[Desktop Action new]\nName=New\nExec=other\n");
        // The program of this entry exists in bin, so NoDisplay alone has to keep the entry out of
        // the list.
        writeFile(home / "hidden.desktop", "[Desktop Entry]\nType=Application\nName=Hidden\nNoDisplay=true\n"
                                           "Exec=hidden\n");
        writeFile(home / "shadow.desktop", "[Desktop Entry]\nType=Application\nName=Shadow\nHidden=true\n");
        writeFile(system / "shadow.desktop", "[Desktop Entry]\nType=Application\nName=Shadow\nExec=true\n");
        // The same ID as in the home folder: the name Boxen expected later shows that the entry of
        // the earlier folder wins.
        writeFile(system / "org.gnome.Boxes.desktop", "[Desktop Entry]\nType=Application\nName=Old Boxes\n");
        // The program is the quoted path after env and its assignment, so the expected executable
        // is myapp and not env.
        writeFile(system / "my-app.desktop",
                  "[Desktop Entry]\nType=Application\nName=My App\nIcon=/opt/my.png\n"
                  "Exec=env FOO=1 \""
                      + (bin / "myapp").string() + "\" --x\n");
        // The subfolder becomes part of the ID: kde/org.kde.kate.desktop is expected as
        // kde-org.kde.kate.
        writeFile(system / "kde/org.kde.kate.desktop", "[Desktop Entry]\nType=Application\nName=Kate\n"
                                                       "TryExec=/nonexistent/kate\nExec=kate\n");
        writeFile(system / "org.test.Flat.desktop", "[Desktop Entry]\nType=Application\nName=Flat\n"
                                                    "Exec=/usr/bin/flatpak run org.test.Flat\n");
        writeFile(system / "site.desktop",
                  "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n");
    }

    std::vector<DesktopApplication> applications() const
    {
        // The order of the folders decides which entry wins, the locale de_DE.UTF-8 selects
        // Name[de], and bin serves as the program search path, so bare names do not depend on what
        // the machine has installed.
        return XDGDesktopApplications({folder / "home", folder / "system"}, "de_DE.UTF-8", bin.string())
            .applications();
    }

    TemporaryFolder folder;
    // Initialised from folder, so it has to stay declared after it.
    fs::path bin = folder / "bin";
};

TEST_F(Desktop, VisibleApplicationsByDesktopFileID)
{
    // The map sorts by ID, so the comparison below does not depend on the order in which the
    // folders are read.
    std::map<std::string, DesktopApplication> byID;
    for (const DesktopApplication &application : applications())
        byID.emplace(application.id, application);
    std::vector<std::string> ids;
    for (const auto &[id, application] : byID)
        ids.push_back(id);
    // Hidden in the earlier folder shadows the later visible one; no NoDisplay, no links.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"kde-org.kde.kate", "my-app", "org.gnome.Boxes", "org.test.Flat"}));
    EXPECT_EQ(byID["org.gnome.Boxes"].name, "Boxen");
    EXPECT_EQ(byID["org.gnome.Boxes"].icon, "org.gnome.Boxes");
    EXPECT_EQ(byID["org.gnome.Boxes"].executables,
              std::vector<std::string>{fs::canonical(bin / "gnome-boxes")});
    EXPECT_EQ(byID["my-app"].executables, std::vector<std::string>{fs::canonical(bin / "myapp")});
    EXPECT_EQ(byID["kde-org.kde.kate"].executables, std::vector<std::string>{}); // neither resolves
}

TEST_F(Desktop, EnrichesLeadersAndProgramsOfApplications)
{
    const std::string boxes = fs::canonical(bin / "gnome-boxes");
    const std::string hidden = fs::canonical(bin / "hidden");
    const std::string slice = "/user.slice/user-0.slice/user@0.service/app.slice/";
    const std::string session = "/user.slice/user-0.slice/session-2.scope";
    FakeProcessTable table;
    auto add = [&](pid_t pid, pid_t parent, std::string executable, std::string group) {
        table.add({{.pid = pid, .parentPID = parent, .command = "x"}, executable, std::nullopt, group});
    };
    add(10, 1, "/usr/bin/gnome-shell", "/user.slice/user-0.slice/user@0.service/session.slice/shell.service");
    add(20, 10, "/usr/bin/qemu-kvm", slice + "app-gnome-org.gnome.Boxes-4711.scope"); // the unit's leader
    add(21, 20, "/usr/bin/qemu-kvm", slice + "app-gnome-org.gnome.Boxes-4711.scope"); // its child
    add(30, 10, "/opt/x", slice + "app-gnome-my\\x2dapp-12.scope");
    add(40, 10, "/usr/bin/bwrap", slice + "app-flatpak-org.test.Flat-555.scope");
    add(50, 10, "/usr/bin/true", slice + "app-shadow@1.service"); // an ID no entry has
    // The session scope carries no ID, so 60 is matched by its executable. 61 runs the same
    // program, but its parent 60 already belongs to that application, so it stays without an ID.
    add(60, 1, boxes, session);                                   // by its program
    add(61, 60, boxes, session);                                  // the same program below it
    // Its entry has NoDisplay and is therefore not in the index, so the path matches nothing.
    add(70, 1, hidden, session);
    add(80, 1, "/usr/bin/other", slice + "app-gnome-org.gnome.Boxes-99.scope"); // parent of another user

    const ApplicationIndex index(applications());
    const auto listed = ProcessCatalog::list(table, {});
    const auto enriched = ProcessCatalog::enrich(listed, table, index);
    ASSERT_EQ(enriched.size(), listed.size());
    std::map<pid_t, std::optional<std::string>> ids;
    for (const RunningProcess &process : enriched) {
        ids.emplace(process.pid, process.bundleID);
        // The three fields go together: a process has an ID, a name and the application flag, or
        // none of them.
        EXPECT_EQ(process.isApp, process.bundleID.has_value());
        EXPECT_EQ(process.appName.has_value(), process.bundleID.has_value());
    }
    const std::map<pid_t, std::optional<std::string>> expected = {
        {10, std::nullopt},    {20, "org.gnome.Boxes"}, {21, std::nullopt},      {30, "my-app"},
        {40, "org.test.Flat"}, {50, std::nullopt},      {60, "org.gnome.Boxes"}, {61, std::nullopt},
        {70, std::nullopt},    {80, "org.gnome.Boxes"},
    };
    EXPECT_EQ(ids, expected);
    // Position 1 holds pid 20 as long as the listing runs in pid order, which is also the order of
    // the add calls.
    EXPECT_EQ(enriched[1].appName, "Boxen");

    // Without any application, nothing changes.
    EXPECT_EQ(ProcessCatalog::enrich(listed, table, ApplicationIndex()), listed);
}

} // namespace
