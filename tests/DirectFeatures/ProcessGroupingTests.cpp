/*
 * Checks how processes are ranked and divided for the picker, without reading any from the system.
 * Short records are turned by make into full processes, which go to ProcessCatalog::score one at a
 * time with their parent, or to ProcessCatalog::group as one listing. In that listing the parent
 * pids form a tree, and a process's place in it decides much of the outcome. The same listing
 * serves every query, so changing one entry can alter several expected results.
 */
#include "DirectFeatures/ProcessCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace stayvant;

namespace {

// The cases fill this by position, so the order of the fields matters and a new one belongs at the
// end, with a default.
struct P
{
    pid_t pid;
    pid_t parent;
    std::string executable;
    std::vector<std::string> arguments = {};
    bool terminal = false;
    std::optional<std::string> app = std::nullopt; // bundle ID; the name is the ID's last part
    std::string command = {};                      // the kernel's name, when it differs
    double started = 1000;
};

RunningProcess make(const P &p)
{
    RunningProcess process;
    process.pid = p.pid;
    process.parentPID = p.parent;
    process.executable = p.executable;
    // Without a slash rfind gives npos, and adding one wraps it to 0, so the whole string is kept.
    // An empty path gives an empty program.
    process.program = p.executable.substr(p.executable.rfind('/') + 1);
    // Linux keeps at most 15 bytes of a command name: gnome-text-editor becomes gnome-text-edit.
    process.command = p.command.empty() ? process.program.substr(0, 15) : p.command;
    process.arguments = p.arguments;
    process.hasTerminal = p.terminal;
    process.startedAt = p.started;
    if (p.app) {
        process.bundleID = p.app;
        // org.gnome.Boxes gives Boxes; an ID without a dot, such as firefox-esr, is its own name.
        process.appName = p.app->substr(p.app->rfind('.') + 1);
        process.isApp = true;
    }
    return process;
}

TEST(ProcessRanking, Scores)
{
    const RunningProcess zsh = make({10, 9, "/usr/bin/zsh"});
    const RunningProcess app = make({11, 9, "/usr/bin/code", {}, false, "code"});
    // The points add up: 3 for a terminal under a shell, 2 for a known long-running program and 3
    // for a known long-running application. So make typed in zsh gets 3 + 2 = 5, and blender,
    // which meets all three, gets 8. Shells and editors get 0 even in a terminal under a shell.
    const struct
    {
        const char *name;
        P process;
        const RunningProcess *parent;
        int score;
    } cases[] = {
        {"make typed in a terminal", {20, 10, "/usr/bin/make", {}, true}, &zsh, 5},
        {"make without a terminal", {20, 10, "/usr/bin/make"}, &zsh, 2},
        {"a shell scores nothing", {20, 10, "/usr/bin/bash", {}, true}, &zsh, 0},
        {"vim", {20, 10, "/usr/bin/vim", {}, true}, &zsh, 0},
        {"vim.basic run as vi", {20, 10, "/usr/bin/vim.basic", {}, true, std::nullopt, "vi"}, &zsh, 0},
        {"sleep typed in a terminal", {20, 10, "/usr/bin/sleep", {}, true}, &zsh, 3},
        {"terminal, parent not a shell", {20, 11, "/usr/bin/make", {}, true}, &app, 2},
        {"no parent", {20, 1, "/usr/bin/node"}, nullptr, 2},
        {"versioned python", {20, 1, "/usr/bin/python3.12"}, nullptr, 2},
        {"qemu system emulator", {20, 1, "/usr/bin/qemu-system-aarch64"}, nullptr, 2},
        {"upper-case name", {20, 1, "/opt/Python"}, nullptr, 2},
        {"long job by its kernel name",
         {20, 1, "/usr/bin/python3-wrapper", {}, false, std::nullopt, "python3"},
         nullptr,
         2},
        {"long-job application", {20, 1, "/usr/bin/gnome-boxes", {}, false, "org.gnome.Boxes"}, nullptr, 3},
        {"long-job application and program",
         {20, 10, "/usr/bin/blender", {}, true, "org.blender.Blender"},
         &zsh,
         8},
        {"other application", {20, 1, "/usr/bin/gedit", {}, false, "org.gnome.gedit"}, nullptr, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProcessCatalog::score(make(c.process), c.parent), c.score) << c.name;
}

// Keeps the order, so comparing the pids also checks the sorting.
std::vector<pid_t> pids(const std::vector<RunningProcess> &processes)
{
    std::vector<pid_t> list;
    for (const RunningProcess &process : processes)
        list.push_back(process.pid);
    return list;
}

// One listing, grouped with and without queries.
TEST(ProcessRanking, Groups)
{
    const std::string home = "/home/me";
    // The tree runs from 1 to the user's manager 1200, then to gnome-shell 1300 and the shell
    // 1400. A process started at 1000 unless its entry says otherwise, so ties are common. Some
    // entries, such as gvfsd and the search provider with its application ID, are there to be left
    // out.
    const std::vector<RunningProcess> listing = {
        make({1, 0, "/usr/lib/systemd/systemd"}),
        make({500, 1200, "/usr/bin/stayvant"}),      // this application
        make({1200, 1, "/usr/lib/systemd/systemd"}), // the user's manager
        make({1300, 1200, "/usr/bin/gnome-shell"}),
        make({1400, 1300, "/usr/bin/zsh", {}, true}), // a shell
        make({1401, 1400, "/usr/bin/make", {"-j8"}, true, std::nullopt, "", 2000}),
        make({1402, 1400, "/usr/bin/vim.basic", {"notes.txt"}, true, std::nullopt, "vi"}),
        make({1403,
              1400,
              home + "/.rustup/toolchains/stable-x86_64-unknown-linux-gnu/bin/cargo",
              {"build"},
              true,
              std::nullopt,
              "",
              3000}),
        make({1404, 1400, "/usr/bin/sleep", {"600"}, true}),
        make({1500, 1200, "/usr/bin/node", {"server.js"}}), // started by the user's manager
        make({1501, 1300, "/usr/bin/gnome-boxes", {}, false, "org.gnome.Boxes"}),
        make({1502, 1300, "/usr/bin/gnome-text-editor", {}, false, "org.gnome.TextEditor"}),
        make({1503, 1300, "/usr/lib/firefox-esr/firefox-esr", {}, false, "firefox-esr"}),
        make({1504, 1503, "/usr/lib/firefox-esr/firefox-esr", {"-contentproc", "--type=renderer"}}),
        make({1505,
              1300,
              "/usr/libexec/gnome-control-center-search-provider",
              {},
              false,
              "org.gnome.Settings"}),
        make({1506, 1200, "/usr/libexec/gvfsd"}),
        make({1507, 1200, "/usr/lib/x86_64-linux-gnu/tracker-miner-fs-3"}),
        make({1508, 1200, "/usr/sbin/pipewire-helper"}),
        make({1509, 1200, ""}),                                // path unreadable
        make({1510, 1502, "/usr/bin/python3", {"plugin.py"}}), // started by an application
        make({1511, 1400, "/usr/bin/make", {"docs"}, true, std::nullopt, "", 2000}),
        make({1512, 1400, "/usr/bin/ffmpeg", {"-i", "movie.mkv"}, true}), // watched
        make({1513, 99, "/opt/tool/bin/worker"}),                         // parent of another user
        make({1514, 1300, "/usr/bin/app10", {}, false, "org.x.app10"}),
        make({1515, 1300, "/usr/bin/app9", {}, false, "org.x.App9"}),
    };
    // Watched processes are known by ID rather than pid, here 1512@1000. The entry must stay in
    // the listing, since the search result is used unchecked.
    const std::set<std::string> watched = {
        std::find_if(listing.begin(), listing.end(), [](const RunningProcess &p) {
            return p.pid == 1512;
        })->id()};
    // The pid of the stayvant entry, which is not offered even when searched for.
    const pid_t self = 500;

    // With no query, 1403, 1401 and 1511 score 5, and its start at 3000 puts 1403 ahead of the two
    // at 2000. 1404 and 1501 tie at 3 points, and 1500 ends the list with 2. App9 comes before
    // app10 because numbers compare by value and case is ignored. The shell, the worker whose
    // parent is not listed and the plugin appear only when searched for. Outer spaces and case in
    // a query do not count, so " Make\t" finds the same as "make".
    const struct
    {
        const char *query;
        std::vector<pid_t> candidates;
        std::vector<pid_t> others;
    } cases[] = {
        // Candidates: score, then the latest start first; ties on both keep the listing order.
        // Others: applications first, by name as people sort them.
        {"", {1403, 1401, 1511, 1404, 1501, 1500}, {1515, 1514, 1503, 1502, 1402}},
        {" Make\t", {1401, 1511}, {}},
        {"make", {1401, 1511}, {}},
        {"zsh", {}, {1400}},
        {"plugin", {1510}, {}},  // a program an application started
        {"firefox", {}, {1503}}, // not its renderer
        {"contentproc", {}, {}},
        {"gvfsd", {}, {}},
        {"boxes", {1501}, {}}, // by the application ID
        {"worker", {}, {1513}},
        {"movie", {}, {}}, // watched
        {"stayvant", {}, {}},
        {"nothing like this", {}, {}},
    };
    for (const auto &c : cases) {
        const auto groups = ProcessCatalog::group(listing, c.query, watched, self, "en");
        EXPECT_EQ(pids(groups.candidates), c.candidates) << "query \"" << c.query << "\"";
        EXPECT_EQ(pids(groups.others), c.others) << "query \"" << c.query << "\"";
    }
}

} // namespace
