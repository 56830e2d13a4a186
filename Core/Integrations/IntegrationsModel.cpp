/*
 * Keeps a status for each agent, read from its hook files, and writes or removes our hooks there
 * on request. computeStatus() derives a status without changing anything; refresh() stores the
 * results and adopts hooks it finds. The file helpers throw Failure, which the model's methods
 * turn into a status, an error text or a skipped agent. The watcher's thread only queues a
 * refresh, and operations that lack folder access go on in a callback once the user has answered.
 */
#include "Core/Integrations/IntegrationsModel.h"

#include "Core/Engine/Preferences.h"
#include "Core/Integrations/ConfigFile.h"
#include "Core/Integrations/FolderAccess.h"
#include "Core/Integrations/FolderWatcher.h"
#include "Core/Integrations/JSONValue.h"
#include "Core/Texts/ShellStrings.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace fs = std::filesystem;

namespace stayvant {

namespace {

using Target = AgentIntegration::Target;

// Carries a failure out of the steps of one operation to the place that reports it.
struct Failure
{
    // Either a HookFormatError or a std::error_code; message() turns both into text.
    IntegrationError error;
};

std::error_code posixError(int number)
{
    // The generic category marks the number as an errno value, which lets message() pick
    // posixMessage() for it.
    return {number, std::generic_category()};
}

// glibc gives the GNU form of strerror_r, other C libraries the XSI one.
[[maybe_unused]] const char *strerrorText(int result, const char *buffer)
{
    return result == 0 ? buffer : "Unknown error";
}
// The GNU form may return a fixed string and leave the buffer untouched, so the returned pointer
// is the one to use.
[[maybe_unused]] const char *strerrorText(const char *text, const char *)
{
    return text;
}

std::string posixMessage(int number)
{
    char buffer[256] = {};
    // The return type of strerror_r picks the overload at compile time, and the other one stays
    // unused. The text is copied into the string before the buffer goes away.
    return strerrorText(strerror_r(number, buffer, sizeof buffer), buffer);
}

// The file of this agent that our hooks belong in. An error result becomes a Failure here, so
// callers handle it together with the read and write failures of the same operation.
Target chosenTarget(const AgentIntegration &integration, const fs::path &folder)
{
    AgentIntegration::TargetResult result = integration.target(folder);
    if (auto error = std::get_if<ConfigFileError>(&result))
        throw Failure{posixError(error->code())};
    if (auto error = std::get_if<HookFormatError>(&result))
        throw Failure{*error};
    return std::get<Target>(std::move(result));
}

// The file's bytes; none when it is missing.
std::optional<std::string> readHookFile(const fs::path &file)
{
    try {
        return ConfigFile(file).read();
    } catch (const ConfigFileError &error) {
        throw Failure{posixError(error.code())};
    }
}

void writeHookFile(const fs::path &file, std::string_view bytes)
{
    try {
        ConfigFile(file).write(bytes);
    } catch (const ConfigFileError &error) {
        throw Failure{posixError(error.code())};
    }
}

// A missing file is passed on as no bytes, which the format accepts, so only content it cannot
// make sense of throws.
HookInspection inspected(const Target &target, const std::optional<std::string> &bytes)
{
    HookInspectionResult result = target.hookFormat().inspect(bytes);
    if (auto error = std::get_if<HookFormatError>(&result))
        throw Failure{*error};
    return std::get<HookInspection>(std::move(result));
}

std::string edited(HookFileResult result)
{
    if (auto error = std::get_if<HookFormatError>(&result))
        throw Failure{*error};
    return std::get<std::string>(std::move(result));
}

// The backup holds the file as it was before our hooks were first written into it.
bool backupIsClean(const Target &candidate)
{
    try {
        const std::optional<std::string> bytes = ConfigFile(ConfigFile(candidate.file).backupPath()).read();
        if (!bytes)
            return false;
        HookInspectionResult result = candidate.hookFormat().inspect(bytes);
        auto inspection = std::get_if<HookInspection>(&result);
        // True means that the user had a file of their own before us, and removeHooks() then keeps
        // the file even when little is left in it. A backup that is missing, unreadable, malformed
        // or already holds our hooks proves nothing and gives false.
        return inspection && inspection->isEmpty();
    } catch (const ConfigFileError &) {
        return false;
    }
}

// Nothing left but what our install may have put around the hooks: "version" and an empty "hooks".
bool isEmptySkeleton(std::string_view bytes)
{
    auto parsed = JSONValue::parse(bytes);
    auto value = std::get_if<JSONValue>(&parsed);
    // Text that is not a JSON object gives false, so removeHooks() rewrites such a file instead of
    // deleting it.
    if (!value || !value->isObject())
        return false;
    for (const JSONMember &member : *value->members()) {
        if (member.key == "version")
            continue;
        const JSONValue::Members *hooks = member.value.members();
        // An empty object and one with "version" and an empty "hooks" both pass. Any other key, a
        // "hooks" that is not an object, or one with an event left in it means there is content to
        // keep.
        if (member.key != "hooks" || !hooks || !hooks->empty())
            return false;
    }
    return true;
}

bool isSymbolicLink(const fs::path &file)
{
    std::error_code error;
    // symlink_status looks at the link itself, where status would follow it. On an error the
    // answer is false.
    return fs::is_symlink(fs::symlink_status(file, error));
}

// Takes our hooks out of one file, then decides between rewriting and deleting it. It is deleted
// only when an empty skeleton is left, no clean backup shows an earlier file of the user's, and it
// is no link.
void removeHooks(const Target &candidate)
{
    const std::optional<std::string> data = readHookFile(candidate.file);
    if (!data)
        return;
    const std::string stripped = edited(candidate.hookFormat().remove(*data));
    // An edit that changes nothing returns the same bytes. Leaving here keeps a file without our
    // hooks, and its backup, untouched.
    if (stripped == *data)
        return;
    // A linked file (kept with the user's dotfiles) is rewritten through the link, never deleted:
    // deleting would drop the link and leave our hooks in the file it points to.
    if (backupIsClean(candidate) || !isEmptySkeleton(stripped) || isSymbolicLink(candidate.file)) {
        writeHookFile(candidate.file, stripped);
    } else if (::unlink(candidate.file.c_str()) != 0) {
        throw Failure{posixError(errno)};
    }
    // Comes last because backupIsClean() needs the backup above, and a failed write or delete must
    // leave it for the next attempt. A backup that cannot be deleted does not fail the removal.
    std::error_code ignored;
    fs::remove(ConfigFile(candidate.file).backupPath(), ignored);
}

// "/home/ada/.claude/" as "/home/ada/.claude".
fs::path withoutTrailingSeparator(const fs::path &path)
{
    // The first test leaves the root "/" as it is. Without the cut, a path ending in a slash would
    // make the system follow a link at that place instead of looking at the link itself.
    return path.has_relative_path() && !path.has_filename() ? path.parent_path() : path;
}

} // namespace

IntegrationsModel::IntegrationsModel(std::unique_ptr<FolderAccess> access, Preferences &preferences,
                                     AgentFolders folders, QObject *parent)
    : QObject(parent)
    , m_access(std::move(access))
    , m_preferences(preferences)
    , m_folders(std::move(folders))
{
}

// Defined here because deleting through unique_ptr needs the complete types of the access and the
// watcher.
IntegrationsModel::~IntegrationsModel() = default;

fs::path IntegrationsModel::folder(Agent agent) const
{
    return m_folders.folder(agent);
}

std::string IntegrationsModel::displayFolder(const fs::path &folder) const
{
    // Normalising works on the text alone: "." and ".." parts go, links are not resolved, and a
    // trailing slash stays until it is cut off here.
    return DisplayPath::tilde(withoutTrailingSeparator(folder.lexically_normal()), m_folders.home());
}

// Until the first refresh, status() answers off for every agent.
void IntegrationsModel::start()
{
    refresh();
    startWatching();
}

// The checks run from the outside in, and the first that fails decides: folder, access, readable
// target, hooks present, hooks current, hooks switched on, signal received. Nothing is stored
// here; refresh() and noteSignal() do that.
IntegrationStatus IntegrationsModel::computeStatus(Agent agent) const
{
    const AgentIntegration integration = AgentIntegration::forAgent(agent);
    const fs::path folder = this->folder(agent);
    const bool enabled = m_preferences.isEnabled(agent);

    std::error_code error;
    // Follows links, so a linked folder counts. It comes before the access check so that an agent
    // without a folder is never shown as needing access.
    if (!fs::is_directory(withoutTrailingSeparator(folder), error))
        return IntegrationStatus::notFound();
    if (!m_access->hasAccess(folder))
        return enabled ? IntegrationStatus::needsAccess() : IntegrationStatus::off();

    std::optional<Target> target;
    HookInspection inspection;
    try {
        target = chosenTarget(integration, folder);
        inspection = inspected(*target, readHookFile(target->file));
    } catch (const Failure &failure) {
        return IntegrationStatus::unreadable(message(failure.error));
    }

    // Our hooks in another candidate file, which the agent may read as well as the target; and the
    // agent's switch for all hooks, which may sit in another file than the hooks (Codex keeps it in
    // config.toml also when the hooks are in hooks.json).
    bool elsewhere = false;
    bool disabledInAgent = inspection.hooksDisabledInAgent;
    for (const Target &candidate : integration.allTargets(folder)) {
        // The target's own hooks must not count as being elsewhere, or a correct install would ask
        // for repair forever.
        if (candidate.file == target->file)
            continue;
        try {
            const HookInspection other = inspected(candidate, readHookFile(candidate.file));
            elsewhere = elsewhere || !other.isEmpty();
            disabledInAgent = disabledInAgent || other.hooksDisabledInAgent;
        } catch (const Failure &) {
            // An unreadable other candidate says nothing either way.
        }
    }

    if (inspection.isEmpty()) {
        // Repair fits here because writeInstall() writes the target and then clears the other
        // candidates.
        if (elsewhere)
            return IntegrationStatus::needsRepair();
        return enabled ? IntegrationStatus::removedExternally() : IntegrationStatus::off();
    }
    // Current means all events present, a single port, no copies elsewhere and a listener that is
    // up on that port. With hooks on 4100 and the listener on 4200 the result is needsRepair;
    // while the port is unknown, any single port passes. isEmpty() was ruled out above, but
    // ports.size() is tested before begin() is read.
    const bool current = inspection.isComplete(integration.events) && inspection.ports.size() == 1
                         && !elsewhere && !m_listenerDown && (!m_port || *m_port == *inspection.ports.begin());
    if (!current)
        return IntegrationStatus::needsRepair();
    // Checked after the repair case, so outdated hooks that are also switched off show as needing
    // repair first.
    if (disabledInAgent)
        return IntegrationStatus::disabledInAgent();

    const std::optional<Date> lastSignal = m_preferences.lastSignal(agent);
    // Only a signal since the install proves that the present hooks work. With no install time on
    // record, distantPast lets any earlier signal count.
    const Date installedAt = m_preferences.installedAt(agent).value_or(distantPast);
    if (!lastSignal || *lastSignal < installedAt)
        return IntegrationStatus::awaitingActivation(integration.activation);
    return IntegrationStatus::connected(lastSignal);
}

// Recomputes every agent from disk. statusesChanged is emitted once per agent, even when nothing
// differs, so a slot connected to it must not call refresh() again.
void IntegrationsModel::refresh()
{
    for (Agent agent : Agent::allCases) {
        const IntegrationStatus status = computeStatus(agent);
        // Hooks found in the file are the user's integration from now on, unless our own removal
        // of them just failed. The adoption shows in the next computation.
        if (status.isInstalled() && !m_preferences.isEnabled(agent) && !m_removalFailed.contains(agent))
            m_preferences.setEnabled(agent, true);
        assignStatus(agent, status);
    }
}

void IntegrationsModel::startWatching()
{
    // stop() guarantees that the old watcher makes no further calls before a new one takes its
    // place.
    if (m_watcher)
        m_watcher->stop();
    m_watcher.reset();

    std::vector<fs::path> folders;
    for (Agent agent : Agent::allCases) {
        const fs::path folder = this->folder(agent);
        std::error_code error;
        // Looks at the link itself, so a link whose target is missing still counts and is watched
        // until a folder appears there. The set of folders is fixed from here on, which is why
        // operations that may change folders or access call this again.
        const bool exists = fs::exists(fs::symlink_status(withoutTrailingSeparator(folder), error));
        if (exists && m_access->hasAccess(folder))
            folders.push_back(folder);
    }
    if (folders.empty())
        return;

    // The callback runs on the watcher's thread; the refresh belongs on the main thread, and only
    // while the model still exists.
    QPointer<IntegrationsModel> model(this);
    auto onChange = [model] {
        // Posted to the application object because the model may be gone by then; the QPointer is
        // tested only on the thread that runs the refresh.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [model] {
                if (model)
                    model->refresh();
            },
            Qt::QueuedConnection);
    };
    // The result is null when the system's file events cannot be used; statuses then change only
    // through explicit refreshes.
    m_watcher = FolderWatcher::create(folders, {std::begin(watchedFileNames), std::end(watchedFileNames)},
                                      std::move(onChange));
}

IntegrationStatus IntegrationsModel::status(Agent agent) const
{
    auto it = m_statuses.find(agent);
    // An agent without an entry reads as off, so callers need not wait for start().
    return it == m_statuses.end() ? IntegrationStatus::off() : it->second;
}

std::vector<Agent> IntegrationsModel::needingAttention() const
{
    std::vector<Agent> agents;
    for (Agent agent : Agent::allCases) {
        if (status(agent).needsAttention())
            agents.push_back(agent);
    }
    return agents;
}

// Reads the files instead of the stored statuses, so it also works before start(). The first agent
// with a port in its target file decides; if that file holds several, the lowest is taken, as the
// set is ordered.
std::optional<std::uint16_t> IntegrationsModel::installedPort() const
{
    for (Agent agent : Agent::allCases) {
        const AgentIntegration integration = AgentIntegration::forAgent(agent);
        const fs::path folder = this->folder(agent);
        if (!m_access->hasAccess(folder))
            continue;
        try {
            const Target target = chosenTarget(integration, folder);
            const HookInspection inspection = inspected(target, readHookFile(target.file));
            if (!inspection.ports.empty())
                return *inspection.ports.begin();
        } catch (const Failure &) {
            // The next agent may still tell.
        }
    }
    return std::nullopt;
}

void IntegrationsModel::noteSignal(Agent agent)
{
    // A connected agent only gets its new time, without touching the disk on every signal. Any
    // other state may change with a signal, such as awaiting activation, and is computed in full.
    // The time must be in the preferences before this call.
    if (std::holds_alternative<IntegrationStatus::Connected>(status(agent).value))
        assignStatus(agent, IntegrationStatus::connected(m_preferences.lastSignal(agent)));
    else
        assignStatus(agent, computeStatus(agent));
}

bool IntegrationsModel::needsSystemGrant() const
{
    return m_access->needsSystemGrant();
}

void IntegrationsModel::assignStatus(Agent agent, IntegrationStatus status)
{
    m_statuses.insert_or_assign(agent, std::move(status));
    Q_EMIT statusesChanged();
}

void IntegrationsModel::setLastError(std::optional<std::string> error)
{
    // An equal text emits nothing, so repeating the same failure does not notify again.
    if (error == m_lastError)
        return;
    m_lastError = std::move(error);
    Q_EMIT lastErrorChanged();
}

std::string IntegrationsModel::message(const IntegrationError &error)
{
    if (auto format = std::get_if<HookFormatError>(&error)) {
        if (format->kind == HookFormatError::Kind::unexpectedStructure)
            return ShellStrings::integrationsUnexpectedStructure(format->text);
        if (format->line)
            return ShellStrings::integrationsInvalidFileLine(std::int64_t(*format->line), format->text);
        return ShellStrings::integrationsInvalidFile(format->text);
    }
    const std::error_code &code = std::get<std::error_code>(error);
    // Both categories carry errno numbers here and get the system's own text; a foreign category
    // must translate its own codes.
    if (code.category() == std::generic_category() || code.category() == std::system_category())
        return posixMessage(code.value());
    return code.message();
}

void IntegrationsModel::setListenerDown(bool down)
{
    // Refreshes only on a real change. The flag matters to computeStatus(), which shows installed
    // hooks as needing repair while the listener is down.
    if (std::exchange(m_listenerDown, down) != down)
        refresh();
}

void IntegrationsModel::setPort(std::optional<std::uint16_t> port)
{
    const std::optional<std::uint16_t> old = std::exchange(m_port, port);
    if (old == port)
        return; // a pending move waits for the next real change
    Q_EMIT portChanged();
    if (m_pendingPortMove) {
        m_pendingPortMove = false;
        // Moved before the refresh: if the file says 4100 and the new port is 4200, refreshing
        // first would report needsRepair for hooks about to be rewritten.
        moveHooks();
    }
    refresh();
}

// Describes what install() would do and writes nothing. Without a port there is no text to show,
// so there is no plan.
std::optional<InstallPlan> IntegrationsModel::plan(Agent agent) const
{
    if (!m_port)
        return std::nullopt;
    const AgentIntegration integration = AgentIntegration::forAgent(agent);
    const fs::path folder = this->folder(agent);
    AgentIntegration::TargetResult chosen = integration.target(folder);
    // A target that cannot be determined falls back to the default one, so the user still sees a
    // plan; writeInstall() reports the error when it meets it.
    const Target target = std::holds_alternative<Target>(chosen) ? std::get<Target>(std::move(chosen))
                                                                 : integration.defaultTarget(folder);
    return InstallPlan{
        .agent = agent,
        .folder = folder,
        .file = target.file,
        .backup = ConfigFile(target.file).backupPath(),
        .addedText = target.hookFormat().addedText(*m_port),
        .needsSystemGrant = m_access->needsSystemGrant() && !m_access->hasAccess(folder),
    };
}

void IntegrationsModel::askForAccess(Agent agent, std::function<void(bool granted)> answer)
{
    const fs::path folder = this->folder(agent);
    const std::string message = ShellStrings::accessPanelMessage(agent, displayFolder(folder));
    m_access->requestAccess(folder, message, this,
                            [this, folder, answer = std::move(answer)](AccessResult result) {
                                switch (result.kind()) {
                                case AccessResult::Kind::granted:
                                    // The folder became readable just now, so statuses and watcher
                                    // are brought up to date before the answer lets the caller go
                                    // on.
                                    refresh();
                                    startWatching();
                                    answer(true);
                                    return;
                                case AccessResult::Kind::cancelled:
                                    // Declining is a choice, not a failure, so no error is set.
                                    answer(false);
                                    return;
                                case AccessResult::Kind::wrongFolder:
                                    setLastError(ShellStrings::accessWrongFolder(
                                        displayFolder(folder), displayFolder(result.chosenFolder())));
                                    answer(false);
                                    return;
                                }
                            });
}

void IntegrationsModel::install(Agent agent, std::optional<InstallPlan> confirmed, InstallCompletion done)
{
    // The completion is optional. It receives a plan only when nothing was written and the user
    // has to confirm the new one; otherwise it gets nothing, also after a failure, which is found
    // in the last error.
    auto finish = [done = std::move(done)](std::optional<InstallPlan> fresh) {
        if (done)
            done(std::move(fresh));
    };
    setLastError(std::nullopt);
    // The port of this moment is written, even if the listener moves while the user decides.
    const std::optional<std::uint16_t> port = m_port;
    if (!port)
        return finish(std::nullopt);
    // With access held already, the confirmed plan is not compared again.
    if (m_access->hasAccess(folder(agent))) {
        writeInstall(agent, *port);
        return finish(std::nullopt);
    }
    askForAccess(agent, [this, agent, port, confirmed = std::move(confirmed), finish](bool granted) {
        if (!granted)
            return finish(std::nullopt);
        // The folder may hold other files than the user was shown before access was granted.
        if (confirmed) {
            std::optional<InstallPlan> fresh = plan(agent);
            // Another file or other text than the user agreed to stops the install. If no fresh
            // plan can be made because the port has gone, the install goes on with the port
            // captured above.
            if (fresh && (fresh->file != confirmed->file || fresh->addedText != confirmed->addedText))
                return finish(std::move(fresh));
        }
        writeInstall(agent, *port);
        finish(std::nullopt);
    });
}

void IntegrationsModel::writeInstall(Agent agent, std::uint16_t port)
{
    const AgentIntegration integration = AgentIntegration::forAgent(agent);
    const fs::path folder = this->folder(agent);
    bool changed = false;
    try {
        const Target target = chosenTarget(integration, folder);
        const std::optional<std::string> data = readHookFile(target.file);
        const std::string bytes = edited(target.hookFormat().install(port, data));
        // A missing file counts as changed whatever the edit returns, so it is created.
        changed = !data || bytes != *data;
        if (changed)
            writeHookFile(target.file, bytes);
        // Hooks of ours in the agent's other files would fire twice.
        for (const Target &candidate : integration.allTargets(folder)) {
            // Runs after the target is written, so a failure here leaves the agent with working
            // hooks in the target rather than with none.
            if (candidate.file != target.file)
                removeHooks(candidate);
        }
    } catch (const Failure &failure) {
        setLastError(ShellStrings::integrationsInstallFailed(agent, message(failure.error)));
        // The target may have been written before the failure, so statuses and watcher are renewed
        // on this path too.
        refresh();
        startWatching();
        return;
    }
    // An unchanged file of an enabled agent keeps its installedAt, and so its status.
    if (changed || !m_preferences.isEnabled(agent))
        m_preferences.setEnabled(agent, true);
    // A successful install lifts the block on adoption that a failed removal had set.
    m_removalFailed.erase(agent);
    refresh();
    startWatching();
}

void IntegrationsModel::uninstall(Agent agent, std::function<void()> done)
{
    // The statuses are renewed before done runs, so the caller sees the outcome. This holds also
    // when access was refused and the file was not touched.
    auto finish = [this, done = std::move(done)] {
        refresh();
        if (done)
            done();
    };
    setLastError(std::nullopt);
    m_preferences.setEnabled(agent, false);
    if (m_access->hasAccess(folder(agent))) {
        removeAgentHooks(agent);
        return finish();
    }
    askForAccess(agent, [this, agent, finish = std::move(finish)](bool granted) {
        if (granted)
            removeAgentHooks(agent);
        finish();
    });
}

void IntegrationsModel::removeAgentHooks(Agent agent)
{
    const AgentIntegration integration = AgentIntegration::forAgent(agent);
    try {
        // Covers every candidate file, not just the target. The first failure ends the loop, and
        // files already handled stay stripped.
        for (const Target &candidate : integration.allTargets(folder(agent)))
            removeHooks(candidate);
    } catch (const Failure &failure) {
        // Remembered so that the refresh does not adopt the hooks left behind.
        m_removalFailed.insert(agent);
        setLastError(ShellStrings::integrationsRemoveFailed(agent, message(failure.error)));
        return;
    }
    m_removalFailed.erase(agent);
}

// Touches no file. With the agent disabled, needsAccess and removedExternally both turn into off
// at the refresh.
void IntegrationsModel::forget(Agent agent)
{
    m_preferences.setEnabled(agent, false);
    refresh();
}

void IntegrationsModel::removeAll(std::function<void()> done)
{
    removeAllFrom(0, std::nullopt, std::move(done));
}

// Handles one agent per call and goes on from the completion of uninstall(), since that may have
// to wait for the user. A plain loop would ask for several folders at once.
void IntegrationsModel::removeAllFrom(std::size_t index, std::optional<std::string> failure,
                                      std::function<void()> done)
{
    if (index == Agent::allCases.size()) {
        // Each removal clears the error of the one before; the user is shown the run's last failure.
        setLastError(std::move(failure));
        refresh();
        startWatching();
        if (done)
            done();
        return;
    }
    const Agent agent = Agent::allCases[index];
    uninstall(agent, [this, agent, index, failure = std::move(failure), done = std::move(done)]() mutable {
        // uninstall() clears the error when it starts, so an error present now belongs to this
        // agent. If the first agent fails and the second succeeds, the first one's text is carried
        // on to the end.
        if (m_lastError)
            failure = m_lastError;
        // Access is kept after a failed removal, so that it can be tried again without asking.
        if (!m_removalFailed.contains(agent))
            m_access->revokeAccess(folder(agent));
        // The captures are moved out, which is why the lambda is mutable and must be called just
        // once.
        removeAllFrom(index + 1, std::move(failure), std::move(done));
    });
}

// Rewrites the hooks of enabled, accessible agents to the present port without asking the user.
// Each agent has its own try block, so one failure does not stop the rest; with several, the last
// error text remains.
void IntegrationsModel::moveHooks()
{
    if (!m_port)
        return;
    for (Agent agent : Agent::allCases) {
        const AgentIntegration integration = AgentIntegration::forAgent(agent);
        const fs::path folder = this->folder(agent);
        if (!m_preferences.isEnabled(agent) || !m_access->hasAccess(folder))
            continue;
        AgentIntegration::TargetResult chosen = integration.target(folder);
        auto target = std::get_if<Target>(&chosen);
        // An agent whose target cannot be determined is skipped without an error text; the refresh
        // in setPort() shows it as unreadable.
        if (!target)
            continue;
        try {
            const std::optional<std::string> data = readHookFile(target->file);
            if (!data)
                continue; // never created by a move
            const std::string bytes = edited(target->hookFormat().install(*m_port, data));
            // Hooks already on this port leave the bytes equal, so neither the file nor the
            // preferences are touched.
            if (bytes == *data)
                continue;
            writeHookFile(target->file, bytes);
            m_preferences.setEnabled(agent, true);
        } catch (const Failure &failure) {
            setLastError(ShellStrings::integrationsInstallFailed(agent, message(failure.error)));
        }
    }
}

} // namespace stayvant
