#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace stayvant {

// Whether the application starts when the user logs in.
class LoginItem
{
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    virtual ~LoginItem() = default;
    virtual Status status() const = 0;
    // Both report whether they succeeded; callers may ignore it.
    virtual bool registerItem() = 0;
    virtual bool unregisterItem() = 0;
};

// An XDG autostart entry in $XDG_CONFIG_HOME/autostart (~/.config/autostart). Desktops start it
// at login with the marker argument, so the application knows it was opened as a login item.
// There is no approval step on Linux.
class AutostartLoginItem : public LoginItem
{
public:
    static constexpr std::string_view launchedAtLoginArgument = "--launched-at-login";
    static constexpr std::string_view entryName = "stayvant.desktop";

    // The folder and the program are injectable for tests; the defaults are the user's autostart
    // folder and this process's own executable.
    explicit AutostartLoginItem(std::filesystem::path autostartFolder = defaultFolder(),
                                std::filesystem::path program = currentProgram());

    Status status() const override;
    bool registerItem() override;
    bool unregisterItem() override;

    std::filesystem::path entryPath() const { return m_folder / entryName; }

    static std::filesystem::path defaultFolder();
    static std::filesystem::path currentProgram();
    // The Exec value for a program path, quoted as desktop entries require.
    static std::string execLine(const std::filesystem::path &program);

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_program;
};

} // namespace stayvant
