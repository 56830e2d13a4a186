#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace stayvant::testing {

// A program started by the test, killed and reaped when it goes out of scope. It may get a pipe
// on its standard input and one on its standard output.
class ChildProcess
{
public:
    explicit ChildProcess(std::vector<std::string> argv, bool pipes = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return m_pid; }
    void write(const std::string &text);
    // One line of its output, without the line break; none at its end.
    std::optional<std::string> readLine();
    void kill();
    // Waits for it to end; its status.
    int reap();

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    bool m_reaped = false;
};

} // namespace stayvant::testing
