/*
 * Hands a small script to a detached shell, which outlives this process, waits for its pid to
 * vanish and then starts the program again; relaunch() supplies the values that the text from
 * script() reads as positional parameters.
 */
#include "Platform/Relauncher.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace stayvant {

ShellRelauncher::ShellRelauncher(std::filesystem::path home, std::string shell, std::string unmount)
    : m_home(std::move(home))
    , m_shell(std::move(shell))
    , m_unmount(std::move(unmount))
{
}

std::string ShellRelauncher::script(bool withDevice) const
{
    // dash refuses "& ;", so the loop follows the background start directly.
    std::string text = R"(while /bin/kill -0 "$1" 2>/dev/null; do /bin/sleep 0.1; done; "$2" &)";
    // The unmount command goes in as bare shell text so that its options split into words; the
    // device stays a quoted parameter.
    if (withDevice)
        text += " for i in 1 2 3 4 5; do " + m_unmount
                + R"( "$3" >/dev/null 2>&1 && break; /bin/sleep 1; done)";
    return text;
}

bool ShellRelauncher::relaunch(pid_t waitFor, const std::filesystem::path &program,
                               const std::optional<std::string> &device)
{
    const QString path = QString::fromStdString(program.string());
    const QString home = QString::fromStdString(m_home.string());
    // The word after the script becomes $0, so the pid is $1, the program $2 and the device $3.
    // Without a device $3 is empty and the script does not read it.
    const QStringList arguments{QStringLiteral("-c"),
                                QString::fromStdString(script(device.has_value())),
                                QStringLiteral("sh"),
                                QString::number(waitFor),
                                path,
                                QString::fromStdString(device.value_or(std::string()))};
    if (QProcess::startDetached(QString::fromStdString(m_shell), arguments, home))
        return true;
    // No shell: start the program at once; it finds this copy still running and waits its turn.
    return QProcess::startDetached(path, {}, home);
}

} // namespace stayvant
