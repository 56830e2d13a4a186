#include "DirectFeatures/ProcessCatalog.h"

#include "Core/Integrations/PlainText.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

namespace stayvant {

namespace {

// Invalid UTF-8 becomes U+FFFD; nothing is rejected.
std::string validUTF8(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdString();
}

std::string lowerCased(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return lower;
}

using NameSet = std::unordered_set<std::string_view>;

const NameSet shellPrograms{"zsh", "bash",  "sh",    "fish", "dash",   "ksh",  "tcsh",        "csh",
                            "nu",  "xonsh", "login", "tmux", "screen", "sshd", "sshd-session"};

const NameSet interactivePrograms{"vim",   "nvim",         "vi",          "nano",   "emacs", "micro",
                                  "hx",    "less",         "more",        "man",    "top",   "htop",
                                  "btop",  "ssh",          "mosh-client", "watch",  "tail",  "claude",
                                  "codex", "cursor-agent", "gemini",      "copilot"};

const NameSet longJobPrograms{"make",
                              "gmake",
                              "cmake",
                              "ninja",
                              "bazel",
                              "bazelisk",
                              "meson",
                              "scons",
                              "xcodebuild",
                              "swift",
                              "swift-build",
                              "swift-test",
                              "cargo",
                              "rustc",
                              "go",
                              "gradle",
                              "gradlew",
                              "mvn",
                              "ant",
                              "sbt",
                              "dotnet",
                              "msbuild",
                              "flutter",
                              "dart",
                              "npm",
                              "npx",
                              "pnpm",
                              "yarn",
                              "bun",
                              "deno",
                              "node",
                              "tsc",
                              "webpack",
                              "vite",
                              "jest",
                              "vitest",
                              "pytest",
                              "tox",
                              "nox",
                              "python",
                              "python3",
                              "pip",
                              "pip3",
                              "uv",
                              "poetry",
                              "conda",
                              "mamba",
                              "ruby",
                              "bundle",
                              "rake",
                              "pod",
                              "fastlane",
                              "carthage",
                              "docker",
                              "docker-compose",
                              "podman",
                              "kubectl",
                              "helm",
                              "terraform",
                              "pulumi",
                              "ansible",
                              "ansible-playbook",
                              "packer",
                              "vagrant",
                              "ffmpeg",
                              "handbrakecli",
                              "magick",
                              "convert",
                              "sox",
                              "exiftool",
                              "yt-dlp",
                              "youtube-dl",
                              "rsync",
                              "scp",
                              "sftp",
                              "rclone",
                              "restic",
                              "borg",
                              "duplicacy",
                              "curl",
                              "wget",
                              "aria2c",
                              "git",
                              "git-lfs",
                              "svn",
                              "tar",
                              "zip",
                              "unzip",
                              "7z",
                              "7zz",
                              "xz",
                              "zstd",
                              "gzip",
                              "pigz",
                              "dd",
                              "hdiutil",
                              "asr",
                              "brew",
                              "ollama",
                              "llama-server",
                              "llama-cli",
                              "whisper",
                              "whisper-cli",
                              "mlx_lm.generate",
                              "mlx_lm.server",
                              "aider",
                              "blender",
                              "qemu-img",
                              "java",
                              "com.docker.backend"};

constexpr std::array<std::string_view, 5> longJobPrefixes{"python3.", "qemu-system-", "ruby3", "node2",
                                                          "java"};

constexpr std::array<std::string_view, 17> longJobApplicationPrefixes{"org.blender.Blender",
                                                                      "blender",
                                                                      "com.obsproject.Studio",
                                                                      "com.blackmagicdesign.",
                                                                      "fr.handbrake.ghb",
                                                                      "org.kde.kdenlive",
                                                                      "virtualbox",
                                                                      "org.gnome.Boxes",
                                                                      "virt-manager",
                                                                      "vmware-",
                                                                      "com.google.AndroidStudio",
                                                                      "unityhub",
                                                                      "steam",
                                                                      "com.valvesoftware.Steam",
                                                                      "org.qbittorrent.qBittorrent",
                                                                      "transmission",
                                                                      "docker-desktop"};

#ifndef STAYVANT_LIBRARY_ARCHITECTURE
#define STAYVANT_LIBRARY_ARCHITECTURE ""
#endif

// System daemons and helpers. The multiarch folder is named exactly: a bare "-linux-gnu/" would
// also catch the toolchains that rustup keeps in the home folder.
const std::vector<std::string> &systemPathPrefixes()
{
    static const std::vector<std::string> prefixes = [] {
        std::vector<std::string> list{
            "/usr/libexec/", "/usr/lib/systemd/", "/lib/systemd/",     "/usr/sbin/",
            "/sbin/",        "/usr/lib/xorg/",    "/usr/lib/openssh/", "/usr/lib/polkit-1/"};
        if (const std::string_view architecture = STAYVANT_LIBRARY_ARCHITECTURE; !architecture.empty())
            list.push_back("/usr/lib/" + std::string(architecture) + "/");
        return list;
    }();
    return prefixes;
}

constexpr std::string_view componentPathFragment = "/libexec/";
constexpr std::string_view systemApplicationPrefix = "/usr/libexec/";

// Programs that start others on the user's behalf; a process they started is as good as one
// without a known parent.
const NameSet launcherPrograms{
    "systemd",    "dbus-daemon", "dbus-broker", "gnome-shell",        "gnome-session-binary", "plasmashell",
    "krunner",    "ksmserver",   "kwin_x11",    "kwin_wayland",       "xfce4-session",        "xfce4-panel",
    "mate-panel", "lxqt-panel",  "cinnamon",    "gio-launch-desktop", "xdg-desktop-portal",   "openbox",
    "sway"};

// A name test passes on the program (the executable's name) or on the kernel's command name:
// vim.basic started as vi is "vi" to the kernel.
bool named(const RunningProcess &process, const NameSet &names, bool lowered = false)
{
    if (lowered)
        return names.contains(lowerCased(process.program)) || names.contains(lowerCased(process.command));
    return names.contains(process.program) || names.contains(process.command);
}

bool isLongJobName(const std::string &name)
{
    return longJobPrograms.contains(name)
           || std::any_of(longJobPrefixes.begin(), longJobPrefixes.end(),
                          [&](std::string_view prefix) { return name.starts_with(prefix); });
}

bool isSystemOrComponent(const RunningProcess &process)
{
    if (process.isApp)
        return process.executable.starts_with(systemApplicationPrefix);
    if (process.executable.empty() || process.executable.find(componentPathFragment) != std::string::npos)
        return true;
    const auto &prefixes = systemPathPrefixes();
    if (std::any_of(prefixes.begin(), prefixes.end(),
                    [&](const std::string &prefix) { return process.executable.starts_with(prefix); }))
        return true;
    // Browser and Electron helpers: renderers, GPU and utility processes.
    return std::any_of(process.arguments.begin(), process.arguments.end(),
                       [](const std::string &argument) { return argument.starts_with("--type="); });
}

std::string displayName(const RunningProcess &process)
{
    return process.appName.value_or(process.program);
}

std::string fileName(std::string_view path)
{
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Undoes systemd's "\xNN" escapes of a unit name's part.
std::string unescapeUnitPart(std::string_view part)
{
    std::string text;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const int high = i + 3 < part.size() ? PlainText::hexDigitValue(part[i + 2]) : -1;
        const int low = i + 3 < part.size() ? PlainText::hexDigitValue(part[i + 3]) : -1;
        if (high >= 0 && low >= 0 && part[i] == '\\' && part[i + 1] == 'x') {
            text += char(high * 16 + low);
            i += 3;
        } else {
            text += part[i];
        }
    }
    return text;
}

std::vector<std::string_view> splitAtDashes(std::string_view text)
{
    std::vector<std::string_view> parts;
    while (true) {
        const auto dash = text.find('-');
        parts.push_back(text.substr(0, dash));
        if (dash == std::string_view::npos)
            return parts;
        text.remove_prefix(dash + 1);
    }
}

} // namespace

std::string RunningProcess::id() const
{
    return std::to_string(pid) + "@" + std::to_string(std::int64_t(std::trunc(startedAt)));
}

ApplicationIndex::ApplicationIndex(const std::vector<DesktopApplication> &applications)
    : m_applications(applications)
{
    for (std::size_t i = 0; i < m_applications.size(); ++i) {
        m_byID.try_emplace(m_applications[i].id, i);
        for (const std::string &executable : m_applications[i].executables) {
            auto [it, added] = m_byExecutable.try_emplace(executable, i);
            // An executable several applications share (a wrapper, an interpreter) names none of them.
            if (!added && it->second != i)
                it->second.reset();
        }
    }
}

const DesktopApplication *ApplicationIndex::byID(std::string_view id) const
{
    const auto it = m_byID.find(id);
    return it == m_byID.end() ? nullptr : &m_applications[it->second];
}

const DesktopApplication *ApplicationIndex::byExecutable(std::string_view executable) const
{
    const auto it = m_byExecutable.find(executable);
    return it == m_byExecutable.end() || !it->second ? nullptr : &m_applications[*it->second];
}

namespace ProcessCatalog {

std::optional<std::vector<std::string>> parseArguments(std::string_view bytes)
{
    if (bytes.empty())
        return std::nullopt;
    std::vector<std::string> arguments;
    while (!bytes.empty()) {
        const auto end = bytes.find('\0');
        arguments.push_back(validUTF8(bytes.substr(0, end)));
        if (end == std::string_view::npos)
            break;
        bytes.remove_prefix(end + 1);
    }
    return arguments;
}

std::optional<std::vector<std::string>> arguments(const ProcessTable &table, pid_t pid)
{
    const auto bytes = table.commandLine(pid);
    return bytes ? parseArguments(*bytes) : std::nullopt;
}

std::optional<double> startTime(const ProcessTable &table, pid_t pid)
{
    const auto record = table.record(pid);
    if (!record || record->isZombie())
        return std::nullopt;
    return record->startedAt;
}

std::vector<RunningProcess> list(const ProcessTable &table, const Cache &cache)
{
    std::vector<RunningProcess> processes;
    table.list([&](const ProcessRecord &record, const ProcessDetails &details) {
        if (record.isZombie())
            return;
        RunningProcess process;
        process.pid = record.pid;
        process.startedAt = record.startedAt;
        if (!cache.empty()) {
            const auto cached = cache.find(process.id());
            // After an exec the pid and the start time stay, but the program is another one.
            if (cached != cache.end() && cached->second.command == record.command) {
                process = cached->second;
                process.parentPID = record.parentPID;
                processes.push_back(std::move(process));
                return;
            }
        }
        process.parentPID = record.parentPID;
        process.command = record.command;
        process.hasTerminal = record.terminal != 0;
        if (const auto path = details.executable(); path && !path->empty()) {
            process.executable = validUTF8(*path);
            process.program = fileName(process.executable);
        } else {
            process.program = validUTF8(record.command);
        }
        if (const auto bytes = details.commandLine()) {
            if (auto vector = parseArguments(*bytes); vector && vector->size() > 1)
                process.arguments.assign(std::make_move_iterator(vector->begin() + 1),
                                         std::make_move_iterator(vector->end()));
        }
        processes.push_back(std::move(process));
    });
    return processes;
}

std::optional<std::string> applicationIDOfControlGroup(std::string_view controlGroup)
{
    std::string_view unit = controlGroup.substr(controlGroup.rfind('/') + 1);
    if (!unit.starts_with("app-"))
        return std::nullopt;
    unit.remove_prefix(4);
    std::vector<std::string_view> parts;
    if (unit.ends_with(".scope")) {
        unit.remove_suffix(6);
        parts = splitAtDashes(unit);
        // [launcher-]id-random: the random part is required.
        if (parts.size() < 2 || parts.size() > 3)
            return std::nullopt;
        parts.pop_back();
    } else if (unit.ends_with(".service")) {
        unit.remove_suffix(8);
        unit = unit.substr(0, unit.find('@'));
        parts = splitAtDashes(unit);
        if (parts.empty() || parts.size() > 2)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (parts.back().empty())
        return std::nullopt;
    return unescapeUnitPart(parts.back());
}

std::vector<RunningProcess> enrich(std::vector<RunningProcess> processes, const ProcessTable &table,
                                   const ApplicationIndex &index)
{
    std::unordered_map<pid_t, std::size_t> byPID;
    for (std::size_t i = 0; i < processes.size(); ++i)
        byPID.try_emplace(processes[i].pid, i);
    std::unordered_map<pid_t, std::string> groups;
    auto groupOf = [&](pid_t pid) -> const std::string & {
        auto it = groups.find(pid);
        if (it == groups.end())
            it = groups.emplace(pid, table.controlGroup(pid).value_or("")).first;
        return it->second;
    };
    for (RunningProcess &process : processes) {
        const DesktopApplication *application = nullptr;
        const std::string &group = groupOf(process.pid);
        // The unit's leader: the process the launcher started, not the children that share its unit.
        if (const auto id = applicationIDOfControlGroup(group); id && groupOf(process.parentPID) != group)
            application = index.byID(*id);
        if (!application && !process.executable.empty()) {
            const auto parent = byPID.find(process.parentPID);
            const bool sameAsParent =
                parent != byPID.end() && processes[parent->second].executable == process.executable;
            if (!sameAsParent)
                application = index.byExecutable(process.executable);
        }
        if (!application)
            continue;
        process.appName = application->name;
        process.bundleID = application->id;
        process.isApp = true;
    }
    return processes;
}

int score(const RunningProcess &process, const RunningProcess *parent)
{
    if (named(process, shellPrograms, true) || named(process, interactivePrograms, true))
        return 0;
    int points = 0;
    if (process.hasTerminal && parent && named(*parent, shellPrograms))
        points += 3;
    if (isLongJobName(lowerCased(process.program)) || isLongJobName(lowerCased(process.command)))
        points += 2;
    if (process.bundleID
        && std::any_of(longJobApplicationPrefixes.begin(), longJobApplicationPrefixes.end(),
                       [&](std::string_view prefix) { return process.bundleID->starts_with(prefix); }))
        points += 3;
    return points;
}

Groups group(const std::vector<RunningProcess> &processes, std::string_view query,
             const std::set<std::string> &watchedIDs, pid_t ownPID, const std::string &collationLocale)
{
    std::unordered_map<pid_t, const RunningProcess *> byPID;
    for (const RunningProcess &process : processes)
        byPID.try_emplace(process.pid, &process);

    while (!query.empty() && (query.front() == ' ' || query.front() == '\t'))
        query.remove_prefix(1);
    while (!query.empty() && (query.back() == ' ' || query.back() == '\t'))
        query.remove_suffix(1);
    const QString needle = QString::fromUtf8(query.data(), qsizetype(query.size())).toLower();

    std::vector<std::pair<int, const RunningProcess *>> candidates;
    std::vector<const RunningProcess *> others;
    for (const RunningProcess &process : processes) {
        if (process.pid == ownPID || process.pid < 2 || isSystemOrComponent(process)
            || watchedIDs.contains(process.id()))
            continue;
        const auto found = byPID.find(process.parentPID);
        const RunningProcess *parent = found == byPID.end() ? nullptr : found->second;
        const int points = score(process, parent);
        if (!needle.isEmpty()) {
            std::string text = displayName(process) + " " + process.program;
            for (const std::string &argument : process.arguments)
                text += " " + argument;
            text += " " + process.bundleID.value_or("");
            if (!QString::fromStdString(text).toLower().contains(needle))
                continue;
        } else {
            if (named(process, shellPrograms))
                continue;
            const bool fromShell = parent && named(*parent, shellPrograms);
            // A launcher's child was started on the user's behalf, like one without a known parent.
            if (parent && parent->pid >= 2 && !named(*parent, launcherPrograms)) {
                if (!fromShell)
                    continue;
            } else if (!fromShell && points < 2 && !process.isApp) {
                continue;
            }
        }
        if (points >= 2)
            candidates.emplace_back(points, &process);
        else
            others.push_back(&process);
    }

    std::stable_sort(candidates.begin(), candidates.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first > b.first;
        return a.second->startedAt > b.second->startedAt;
    });
    QCollator collator(collationLocale.empty() ? QLocale()
                                               : QLocale(QString::fromStdString(collationLocale)));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QString, const RunningProcess *>> named;
    named.reserve(others.size());
    for (const RunningProcess *process : others)
        named.emplace_back(QString::fromStdString(displayName(*process)), process);
    std::stable_sort(named.begin(), named.end(), [&](const auto &a, const auto &b) {
        if (a.second->isApp != b.second->isApp)
            return a.second->isApp;
        return collator.compare(a.first, b.first) < 0;
    });

    Groups groups;
    groups.candidates.reserve(candidates.size());
    for (const auto &[points, process] : candidates)
        groups.candidates.push_back(*process);
    groups.others.reserve(named.size());
    for (const auto &[name, process] : named)
        groups.others.push_back(*process);
    return groups;
}

} // namespace ProcessCatalog

} // namespace stayvant
