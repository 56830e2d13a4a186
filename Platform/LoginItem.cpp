#include "Platform/LoginItem.h"

#include "Core/Integrations/ConfigFile.h"
#include "Platform/DesktopEntry.h"

#include <cstdlib>

namespace fs = std::filesystem;

namespace stayvant {

namespace {

bool sameProgram(const fs::path &a, const fs::path &b)
{
    std::error_code error;
    const fs::path resolvedA = fs::weakly_canonical(a, error);
    if (error)
        return false;
    const fs::path resolvedB = fs::weakly_canonical(b, error);
    return !error && resolvedA == resolvedB;
}

} // namespace

AutostartLoginItem::AutostartLoginItem(fs::path autostartFolder, fs::path program)
    : m_folder(std::move(autostartFolder))
    , m_program(std::move(program))
{
}

fs::path AutostartLoginItem::defaultFolder()
{
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return fs::path(config) / "autostart";
    return RealHome::path() / ".config" / "autostart";
}

fs::path AutostartLoginItem::currentProgram()
{
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : program;
}

std::string AutostartLoginItem::execLine(const fs::path &program)
{
    // Quote the path and escape what the Exec key treats specially inside quotes; a literal
    // percent sign is doubled, since Exec expands field codes.
    std::string quoted = "\"";
    for (char c : program.string()) {
        if (c == '\\')
            quoted += "\\\\\\"; // a backslash, escaped for the quote and then for the string
        else if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        else if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return quoted + " " + std::string(launchedAtLoginArgument);
}

LoginItem::Status AutostartLoginItem::status() const
{
    std::optional<std::string> text;
    try {
        text = ConfigFile(entryPath()).read();
    } catch (const ConfigFileError &) {
        return Status::notRegistered;
    }
    if (!text)
        return Status::notRegistered;
    const DesktopEntry entry = parseDesktopEntry(*text);
    if (entry.isTrue("Hidden") || entry.value("X-GNOME-Autostart-enabled") == "false")
        return Status::notRegistered;
    // An entry left by a copy that was moved or deleted would start something else, or nothing.
    const std::vector<std::string> words = execWords(entry.value("Exec").value_or(std::string()));
    if (words.empty() || !sameProgram(words.front(), m_program))
        return Status::notRegistered;
    return Status::enabled;
}

bool AutostartLoginItem::registerItem()
{
    if (m_program.empty())
        return false;
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Stayvant\n"
                              "Comment=Keeps the computer awake while AI coding agents work\n"
                              "Exec=" + execLine(m_program) + "\n"
                              "Icon=stayvant\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n";
    std::error_code error;
    fs::create_directories(m_folder, error);
    // Our own file: written afresh, so no backup of an earlier entry is made.
    fs::remove(entryPath(), error);
    try {
        ConfigFile(entryPath()).write(entry);
    } catch (const ConfigFileError &) {
        return false;
    }
    return true;
}

bool AutostartLoginItem::unregisterItem()
{
    std::error_code error;
    fs::remove(entryPath(), error);
    return !error;
}

} // namespace stayvant
