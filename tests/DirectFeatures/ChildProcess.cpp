/*
 * Runs a helper program in its own process group, talks to it through optional pipes and makes
 * sure that it is gone at the end.
 */
#include "tests/DirectFeatures/ChildProcess.h"

#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace stayvant::testing {

ChildProcess::ChildProcess(std::vector<std::string> argv, bool pipes)
{
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    // Close-on-exec keeps the original pipe ends out of the program; the copies made by dup2 stay
    // open. Otherwise it would hold the write end of its own input and not see it close.
    if (pipes && (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0))
        std::abort();
    std::vector<char *> arguments;
    for (std::string &argument : argv)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::setpgid(0, 0); // its own group: killing it takes its children along
        if (pipes) {
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
        }
        ::execvp(arguments[0], arguments.data());
        ::_exit(127);
    }
    if (pipes) {
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
    }
}

ChildProcess::~ChildProcess()
{
    // A child that reads its input learns so that it should clean up after itself and end.
    if (m_input >= 0) {
        ::close(m_input);
        // Up to 500 waits of 10 ms, about 5 seconds, before it is killed.
        for (int tries = 0; tries < 500 && !m_reaped; ++tries) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_reaped = true;
            else
                ::usleep(10'000);
        }
    }
    // Both do nothing once the child is reaped.
    kill();
    reap();
    if (m_output >= 0)
        ::close(m_output);
}

void ChildProcess::write(const std::string &text)
{
    [[maybe_unused]] const auto written = ::write(m_input, text.data(), text.size());
}

std::optional<std::string> ChildProcess::readLine()
{
    std::string line;
    char c;
    // Reading single bytes leaves the following line in the pipe for the next call.
    while (::read(m_output, &c, 1) == 1) {
        if (c == '\n')
            return line;
        line += c;
    }
    return std::nullopt;
}

void ChildProcess::kill()
{
    // The negative pid addresses the group; after reaping, the number could belong to another
    // process.
    if (m_pid > 0 && !m_reaped)
        ::kill(-m_pid, SIGKILL);
}

int ChildProcess::reap()
{
    int status = 0;
    if (m_pid > 0 && !m_reaped) {
        ::waitpid(m_pid, &status, 0);
        m_reaped = true;
    }
    return status;
}

} // namespace stayvant::testing
