/*
 * Finds the .zshrc that zsh would read by running zsh and asking it, since its startup files can
 * move the folder. discover() picks a zsh, runs the question under a time limit and checks the
 * folder in the answer; when any of these steps yields nothing, it falls back to the home folder.
 * It blocks while zsh runs, whereas withoutAsking() gives a quick guess from the environment
 * alone. The environment is handed in, so the search and the child see the same variables.
 */
#include "DirectFeatures/ShellRCPath.h"

#include "Core/Integrations/ConfigFile.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;

namespace stayvant::ShellRCPath {

namespace {

std::string variable(const std::vector<std::string> &environment, std::string_view name)
{
    for (const std::string &entry : environment) {
        // The size test comes first, so that the index of the `=` stays inside the entry. A
        // variable set to nothing and one not set both come out empty.
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0
            && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    }
    return {};
}

std::optional<fs::path> findZsh(const std::optional<fs::path> &loginShell,
                                const std::vector<std::string> &environment)
{
    // A login shell named zsh wins over PATH, whatever folder it is in.
    if (loginShell && loginShell->filename() == "zsh")
        return loginShell;
    std::string path = variable(environment, "PATH");
    if (path.empty())
        path = "/usr/bin:/bin";
    std::size_t start = 0;
    // For `/a:/b` (size 5) the starts are 0 and 3; the last piece sets the start to 6, which ends
    // the loop.
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder.front() != '/')
            continue; // never a program from wherever the application happens to run
        const fs::path candidate = fs::path(folder) / "zsh";
        std::error_code error;
        if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// Sole owner of a file descriptor, closed on every way out of ask(). Copying is off because two
// owners would close the same number twice; a negative value owns nothing.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Runs the question in its own process group and reads what it prints until the shell itself has
// ended or the limit passed. Not until the end of output: a program that ~/.zshenv started in the
// background keeps the pipe open. The whole group is killed afterwards.
std::string ask(const fs::path &zsh, const std::vector<std::string> &environment)
{
    std::array<int, 2> pipe{-1, -1};
    // Close-on-exec keeps both pipe ends out of the shell; the copy that dup2 makes as its
    // standard output does not carry the flag.
    if (::pipe2(pipe.data(), O_CLOEXEC) != 0)
        return {};
    Descriptor output(pipe[0]);
    Descriptor input(pipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, input.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals pass through exec, so the shell gets an empty mask and default
    // handling instead of whatever this thread had.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 means a new group numbered like the child's pid, which is what lets the kill below
    // reach the shell's own children.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char *> envp;
    for (const std::string &entry : environment)
        envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);
    const std::string program = zsh.string();
    const std::string question(ShellRCPath::question);
    char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>("-c"),
                    const_cast<char *>(question.c_str()), nullptr};

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Our copy of the write end must go, or the pipe would never report its end while we read.
    input.reset();
    if (spawned != 0)
        return {};

    // Readable once the shell has ended (the header of glibc 2.36 lacks C linkage: the raw call).
    Descriptor ended(int(::syscall(SYS_pidfd_open, pid, 0)));
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + answerLimit;
    bool shellEnded = false;
    for (;;) {
        // Computed anew each round, so that interruptions and small pieces of output cannot
        // stretch the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 && !shellEnded)
            break;
        std::array<pollfd, 2> watched{pollfd{output.get(), POLLIN, 0}, pollfd{ended.get(), POLLIN, 0}};
        // After the shell's end a zero timeout drains the pipe without waiting: 5000 bytes take
        // two reads of at most 4096, then poll returns 0 and the loop stops.
        const int timeout = shellEnded ? 0 : int(left.count());
        // Once the shell ended, only what it left in the pipe is read.
        const int ready = ::poll(watched.data(), ended.get() >= 0 && !shellEnded ? 2 : 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break; // the limit passed, or the shell ended and its output is all read
        // Without a pidfd this entry is not polled and stays 0; the loop then stops at the end of
        // output or at the limit.
        if (watched[1].revents != 0)
            shellEnded = true;
        if (watched[0].revents != 0) {
            std::array<char, 4096> buffer;
            const ssize_t count = ::read(output.get(), buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            answer.append(buffer.data(), std::size_t(count));
        }
    }
    ::kill(-pid, SIGKILL);
    // Reaped only after the kill: until then the ended shell keeps its pid, so the group number
    // cannot pass to another process.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return answer;
}

} // namespace

std::optional<fs::path> loginShell()
{
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd *result = nullptr;
    // An unknown user is a success with a null result, hence both tests. The shell's name lies in
    // `buffer` and is copied into the path before that goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result
        || !result->pw_shell || !*result->pw_shell)
        return std::nullopt;
    return fs::path(result->pw_shell);
}

std::optional<fs::path> fromAnswer(std::string_view answer)
{
    // The last NUL counts, so anything startup files printed before it is skipped: `hello`, NUL,
    // `/home/me` gives `/home/me`.
    const std::size_t nul = answer.rfind('\0');
    if (nul == std::string_view::npos)
        return std::nullopt;
    const fs::path folder(answer.substr(nul + 1));
    std::error_code error;
    // An empty, relative or nonexistent folder is no answer, which sends discover() to its
    // fallback.
    if (!folder.is_absolute() || !fs::is_directory(folder, error))
        return std::nullopt;
    return (folder / ".zshrc").lexically_normal();
}

fs::path discover(const std::optional<fs::path> &loginShell, const std::vector<std::string> &environment)
{
    if (const auto zsh = findZsh(loginShell, environment)) {
        if (auto rc = fromAnswer(ask(*zsh, environment)))
            return *rc;
    }
    return RealHome::path() / ".zshrc";
}

std::vector<std::string> processEnvironment()
{
    std::vector<std::string> environment;
    for (char **entry = environ; entry && *entry; ++entry)
        environment.emplace_back(*entry);
    return environment;
}

fs::path withoutAsking(const std::vector<std::string> &environment)
{
    // Sees only a ZDOTDIR already in the environment, not one that zsh's startup files would set.
    // An unset one makes an empty path, which is not absolute.
    const fs::path zdotdir(variable(environment, "ZDOTDIR"));
    if (zdotdir.is_absolute())
        return (zdotdir / ".zshrc").lexically_normal();
    return RealHome::path() / ".zshrc";
}

} // namespace stayvant::ShellRCPath
