#pragma once

#include "Platform/DesktopApplications.h"
#include "Platform/ProcessTable.h"
#include "tests/support/TemporaryFolder.h"

#include <QColor>
#include <QDir>
#include <QIcon>
#include <QImage>

#include <filesystem>
#include <memory>
#include <string>

namespace stayvant::testing {

// What the process picker lists: zsh in a terminal with a build and an editor started from it, and
// three desktop applications: one with an icon of the theme, one with an icon file, one whose icon
// does not exist. The icon theme is "hicolor" over a folder of the test's own, since the offscreen
// platform has none.
struct ProcessPickerDoubles
{
    // Started this long before `now`.
    static constexpr double buildAge = 2 * 3600 + 5 * 60 + 10;

    explicit ProcessPickerDoubles(double now)
    {
        using namespace std::string_literals;
        const std::filesystem::path theme = icons / "hicolor";
        std::filesystem::create_directories(theme / "32x32/apps");
        writeFile(theme / "index.theme", "[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n\n"
                                         "[32x32/apps]\nSize=32\nType=Fixed\n");
        writeIcon(theme / "32x32/apps/org.example.Render.png", QColor(0xd0, 0x60, 0x20));
        writeIcon(icons / "notes.png", QColor(0x30, 0x90, 0x50));
        QIcon::setThemeSearchPaths({QString::fromStdString(icons.path().string())});
        QIcon::setThemeName(QStringLiteral("hicolor"));

        const auto add = [&](pid_t pid, pid_t parent, const char *command, int terminal, double age,
                             const std::string &executable, const std::string &commandLine) {
            table->add({{.pid = pid, .parentPID = parent, .command = command, .terminal = terminal,
                         .startedAt = now - age},
                        executable,
                        commandLine,
                        "/user.slice/session-2.scope"s});
        };
        add(zsh, 1, "zsh", 34816, 9000, "/usr/bin/zsh", "-zsh\0"s);
        add(make, zsh, "make", 34816, buildAge, "/usr/bin/make", "make\0-j8\0all\0"s);
        add(vim, zsh, "vim", 34816, 30, "/usr/bin/vim", "vim\0notes.txt\0"s);
        add(render, 1, "render", 0, 600, "/opt/render/render", "render\0--scene\0a\0"s);
        add(notes, 1, "notes", 0, 4000, "/usr/bin/notes", "notes\0"s);
        add(ghost, 1, "ghost", 0, 70, "/usr/bin/ghost", "ghost\0"s);
        applications->all = {
            {"org.example.Render", "Render", "org.example.Render", {"/opt/render/render"}},
            {"org.example.Notes", "Notes", (icons / "notes.png").string(), {"/usr/bin/notes"}},
            {"org.example.Ghost", "Ghost", "org.example.no-such-icon", {"/usr/bin/ghost"}},
        };
    }
    ~ProcessPickerDoubles() { QIcon::setThemeSearchPaths({}); }

    static void writeIcon(const std::filesystem::path &path, const QColor &color)
    {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(color);
        image.save(QString::fromStdString(path.string()));
    }

    static constexpr pid_t zsh = 0x7fff0001;
    static constexpr pid_t make = 0x7fff0002;
    static constexpr pid_t vim = 0x7fff0003;
    static constexpr pid_t render = 0x7fff0004;
    static constexpr pid_t notes = 0x7fff0005;
    static constexpr pid_t ghost = 0x7fff0006;

    TemporaryFolder icons;
    std::shared_ptr<FakeProcessTable> table = std::make_shared<FakeProcessTable>();
    std::shared_ptr<FakeDesktopApplications> applications = std::make_shared<FakeDesktopApplications>();
};

} // namespace stayvant::testing
