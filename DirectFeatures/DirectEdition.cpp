#include "DirectFeatures/DirectEdition.h"

#include "Core/Integrations/FolderAccess.h"
#include "DirectFeatures/BuildSettings.h"
#include "DirectFeatures/LidClosedPresenter.h"
#include "DirectFeatures/ShellFunctionInstaller.h"
#include "DirectFeatures/ShellRCPath.h"
#include "DirectFeatures/ProcessWatcher.h"
#include "Platform/UserDefaults.h"

#include <QByteArray>

#include <algorithm>
#include <iostream>

namespace stayvant {

namespace {

std::unique_ptr<ShellFunctionInstaller> makeShellFunction(const DirectEditionServices &services)
{
    const std::optional<std::filesystem::path> loginShell =
        services.loginShell ? services.loginShell() : ShellRCPath::loginShell();
    const std::filesystem::path rc = services.shellRC ? *services.shellRC : ShellRCPath::discover(loginShell);
    std::optional<std::string> name;
    if (loginShell)
        name = loginShell->filename().string();
    return std::make_unique<ShellFunctionInstaller>(
        ConfigFile(rc, services.fileCalls ? *services.fileCalls : FileCalls::real()), std::move(name));
}

ProcessSources processSources(DirectEditionServices &services)
{
    ProcessSources sources;
    sources.table =
        services.processTable ? std::move(services.processTable) : std::make_shared<const ProcProcessTable>();
    sources.applications = services.desktopApplications ? std::move(services.desktopApplications)
                                                        : std::make_shared<const XDGDesktopApplications>();
    sources.clock = services.clock ? std::move(services.clock) : systemClock();
    return sources;
}

std::unique_ptr<LidClosedMode> makeLidClosed(LidClosedServices &services, std::unique_ptr<UserDefaults> &own)
{
    if (!services.defaults) {
        own = std::make_unique<InMemoryUserDefaults>();
        services.defaults = own.get();
    }
    return std::make_unique<LidClosedMode>(std::move(services));
}

} // namespace

DirectEdition::DirectEdition(DirectEditionServices services)
    : m_lidClosed(makeLidClosed(services.lidClosed, m_ownDefaults))
    , m_lidClosedPresenter(std::make_unique<LidClosedPresenter>(*m_lidClosed))
    , m_shellFunction(makeShellFunction(services))
    , m_processes(std::make_unique<ProcessWatcher>(processSources(services)))
    , m_log(services.log ? *services.log : std::cerr)
{
}

DirectEdition::~DirectEdition() = default;

std::unique_ptr<FolderAccess> DirectEdition::makeFolderAccess()
{
    return std::make_unique<UnrestrictedFolderAccess>();
}

bool DirectEdition::relaunchesElsewhere()
{
    return false;
}

void DirectEdition::start(AppModel &model)
{
    m_lidClosed->attach(model);
    // The shell function: its file read once with the model known, then followed as the port moves.
    m_shellFunction->setModel(&model);
    m_shellFunction->refresh();
    m_shellFunction->watchPort();
    // Then the processes the user picks.
    m_processes->attach(model);
    m_updateKeyIsValid = checkUpdateKey(updatePublicKey, m_log);
}

void DirectEdition::stop()
{
    // The lease first: it may wait for the helper's answer.
    m_lidClosed->stop();
    m_processes->stopAll();
}

EditionView DirectEdition::settingsSections()
{
    return {QUrl(QStringLiteral("qrc:/qt/qml/Stayvant/Direct/DirectSettingsSections.qml")),
            {{QStringLiteral("lidClosed"), QVariant::fromValue<QObject *>(m_lidClosedPresenter.get())}}};
}

bool DirectEdition::checkUpdateKey(std::string_view key, std::ostream &log)
{
    constexpr std::size_t keyBytes = 32;
    // Base64's own alphabet only, padding only at the end: no white space, no line breaks.
    const std::size_t data = key.find_last_not_of('=') + 1;
    const bool shaped = !key.empty() && key.size() % 4 == 0 && key.size() - data <= 2
                        && std::all_of(key.begin(), key.begin() + std::ptrdiff_t(data), [](char c) {
                               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                                      || c == '+' || c == '/';
                           });
    if (shaped) {
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray(key.data(), qsizetype(key.size())),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && std::size_t(decoded.decoded.size()) == keyBytes)
            return true;
    }
    log << "Stayvant: UpdatePublicKey is missing or invalid; updates are off in this build." << std::endl;
    return false;
}

} // namespace stayvant
