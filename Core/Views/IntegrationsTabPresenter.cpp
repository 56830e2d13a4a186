/*
 * Builds what the Integrations tab shows from the application model at each read, and passes the
 * user's actions back to it. Signals of both models and a timer all end in changed, which makes
 * the bindings read again. The presenter itself keeps just the plan awaiting consent and whether
 * the remove-all confirmation is open. Enabling takes two steps: act shows a plan, and
 * confirmConsent installs after checking that a newly made plan still says the same. Without a
 * model, the getters that depend on one return empty values or false.
 */
#include "Core/Views/IntegrationsTabPresenter.h"

#include "Core/Integrations/ConfigFile.h"
#include "Core/Listener/TerminalEndpoint.h"
#include "Core/Texts/ShellStrings.h"
#include "Core/Views/ModelPresentation.h"
#include "Core/Views/Texts.h"

#include <QPointer>

namespace stayvant {

namespace IntegrationsTabPresentation {

// Chooses by the state names that ModelPresentation::integration produces, so a name changed there
// must change here as well: an unmatched one gets the orange mark and no buttons. For example,
// needsRepair with canChange false gives a repair button that cannot be pressed beside a disable
// button that can.
RowLook row(const IntegrationStatus &status, bool canChange)
{
    // Enable, grant access, restore and repair differ in title only. They all carry the action
    // "enable", so each of them passes through the consent plan before hooks are written.
    const std::string state = ModelPresentation::integration(status).state;
    // The buttons that lead to writing hooks need a port; the others never wait for one.
    auto writes = [canChange](const char *key) { return RowButton{key, "enable", canChange}; };
    auto button = [](const char *key, const char *action) { return RowButton{key, action, true}; };

    RowLook look;
    if (state == "connected") {
        look = {"checkmark.circle.fill", "green", {button("integrations.disable", "disable")}};
    } else if (state == "notFound") {
        look = {"circle", "secondary", {}};
    } else if (state == "off") {
        look = {"circle", "secondary", {writes("integrations.enable")}};
    } else {
        look.symbol = "exclamationmark.circle.fill";
        look.colour = "orange";
        // The title integrations.disable stands for two actions. Here and for needsRepair it runs
        // "disable", which uninstalls; for unreadable and needsAccess it runs "forget", which
        // leaves the agent's files alone.
        if (state == "awaitingActivation" || state == "disabledInAgent")
            look.buttons = {button("integrations.disable", "disable")};
        else if (state == "unreadable")
            look.buttons = {button("integrations.checkAgain", "refresh"), button("integrations.disable", "forget")};
        else if (state == "needsAccess")
            look.buttons = {writes("integrations.grantAccess"), button("integrations.disable", "forget")};
        else if (state == "removedExternally")
            look.buttons = {writes("integrations.restore"), button("integrations.keepRemoved", "forget")};
        else if (state == "needsRepair")
            look.buttons = {writes("integrations.repair"), button("integrations.disable", "disable")};
    }
    return look;
}

std::string mcpAddress(std::uint16_t port)
{
    // Plain digits: a grouped port is not an address.
    return "http://127.0.0.1:" + std::to_string(port) + "/mcp";
}

std::vector<Snippet> mcpSnippets(std::uint16_t port, const AgentFolders &folders)
{
    const std::string address = mcpAddress(port);
    // The captions name the files where each agent really reads them (CODEX_HOME and the like).
    return {
        {"Claude Code", "claude mcp add --scope user --transport http stayvant " + address},
        {"Cursor \u00B7 " + folders.display(Agent::cursor) + "/mcp.json",
         R"({ "mcpServers": { "stayvant": { "url": ")" + address + R"(" } } })"},
        {"Codex \u00B7 " + folders.display(Agent::codex) + "/config.toml",
         "[mcp_servers.stayvant]\nurl = \"" + address + "\""},
    };
}

} // namespace IntegrationsTabPresentation

namespace {

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Compares what the user agrees to: whose file, which file and what is added. A difference in
// another field, such as the backup path, does not ask for consent again.
bool sameChange(const InstallPlan &a, const InstallPlan &b)
{
    return a.agent == b.agent && a.file == b.file && a.addedText == b.addedText;
}

} // namespace

IntegrationsTabPresenter::IntegrationsTabPresenter(QObject *parent)
    : QObject(parent)
{
    m_tick.setInterval(tickInterval);
    connect(&m_tick, &QTimer::timeout, this, &IntegrationsTabPresenter::tick);
    // Runs from construction on, with or without a model; without one a tick just makes the
    // bindings read the same empty values.
    m_tick.start();
}

void IntegrationsTabPresenter::setModel(AppModel *model)
{
    if (model == m_model)
        return;
    // The connections come from two senders, the application model and its integrations model, so
    // both have to be cut. A model destroyed earlier already reads as null here, and Qt has ended
    // its connections.
    if (m_model) {
        disconnect(m_model, nullptr, this, nullptr);
        disconnect(&m_model->integrations(), nullptr, this, nullptr);
    }
    m_model = model;
    if (model) {
        // The braced list must deduce to a single type, so a signal with other parameters needs a
        // connect of its own. That is also why the signals of IntegrationsModel have a second
        // loop.
        for (auto signal : {&AppModel::listenerChanged, &AppModel::mcpEnabledChanged,
                            &AppModel::terminalEnabledChanged, &AppModel::terminalPortChanged,
                            &AppModel::terminalLastSignalChanged})
            connect(model, signal, this, &IntegrationsTabPresenter::changed);
        IntegrationsModel *integrations = &model->integrations();
        for (auto signal : {&IntegrationsModel::statusesChanged, &IntegrationsModel::lastErrorChanged,
                            &IntegrationsModel::portChanged})
            connect(integrations, signal, this, &IntegrationsTabPresenter::changed);
    }
    // Both are needed: modelChanged covers the model property alone, while the rows, footers and
    // sections are notified through changed.
    Q_EMIT modelChanged();
    Q_EMIT changed();
}

IntegrationsModel *IntegrationsTabPresenter::integrations() const
{
    return m_model ? &m_model->integrations() : nullptr;
}

// The port of the application model, used for the addresses, snippets and terminal texts.
// canChange asks the integrations model for its port instead.
std::optional<std::uint16_t> IntegrationsTabPresenter::listeningPort() const
{
    return m_model ? m_model->port() : std::nullopt;
}

QVariantList IntegrationsTabPresenter::rows() const
{
    QVariantList rows;
    const IntegrationsModel *model = integrations();
    if (!model)
        return rows;
    // Read once, so that the sentences of all rows are measured from the same moment.
    const Date now = m_model->now();
    for (Agent agent : Agent::allCases) {
        const IntegrationStatus status = model->status(agent);
        const IntegrationsTabPresentation::RowLook look = IntegrationsTabPresentation::row(status, canChange());
        QVariantList buttons;
        for (const auto &button : look.buttons) {
            buttons.push_back(QVariantMap{{QStringLiteral("title"), Texts::text(q(button.titleKey))},
                                          {QStringLiteral("action"), q(button.action)},
                                          {QStringLiteral("enabled"), button.enabled}});
        }
        // The raw agent value and the action of each button are what act expects back, so they
        // must stay untranslated; the name, sentence and button titles are for display.
        rows.push_back(QVariantMap{
            {QStringLiteral("agent"), q(std::string(agent.rawValue()))},
            {QStringLiteral("name"), q(displayName(agent))},
            {QStringLiteral("symbol"), q(look.symbol)},
            {QStringLiteral("colour"), q(look.colour)},
            {QStringLiteral("sentence"), q(ShellStrings::integrationStatus(status, agent, now))},
            {QStringLiteral("buttons"), buttons},
        });
    }
    return rows;
}

QString IntegrationsTabPresenter::footer() const
{
    const IntegrationsModel *model = integrations();
    if (!model)
        return {};
    QString text = Texts::text(model->needsSystemGrant() ? QStringLiteral("integrations.footer.sandboxed")
                                                         : QStringLiteral("integrations.footer.direct"));
    // Adds a second line to explain why the enabling buttons cannot be pressed.
    if (!canChange())
        text += QLatin1Char('\n') + Texts::text(QStringLiteral("integrations.unavailable"));
    return text;
}

bool IntegrationsTabPresenter::canChange() const
{
    const IntegrationsModel *model = integrations();
    return model && model->port().has_value();
}

QString IntegrationsTabPresenter::lastError() const
{
    const IntegrationsModel *model = integrations();
    return model && model->lastError() ? q(*model->lastError()) : QString();
}

QString IntegrationsTabPresenter::listening() const
{
    const std::optional<std::uint16_t> port = listeningPort();
    return port ? q(ShellStrings::integrationsListening(*port)) : QString();
}

bool IntegrationsTabPresenter::mcpEnabled() const
{
    return m_model && m_model->mcpEnabled();
}

void IntegrationsTabPresenter::setMcpEnabled(bool enabled)
{
    if (m_model)
        m_model->setMcpEnabled(enabled);
}

// MCP can be on while no port is known yet. The setup stays hidden then, because mcpAddress and
// mcpSnippets would be empty.
bool IntegrationsTabPresenter::showsMcpSetup() const
{
    return mcpEnabled() && listeningPort();
}

QString IntegrationsTabPresenter::mcpAddress() const
{
    const std::optional<std::uint16_t> port = listeningPort();
    return port ? q(IntegrationsTabPresentation::mcpAddress(*port)) : QString();
}

QVariantList IntegrationsTabPresenter::mcpSnippets() const
{
    QVariantList list;
    const std::optional<std::uint16_t> port = listeningPort();
    if (!port)
        return list;
    // m_model needs no check of its own here: listeningPort returns a value only when there is a
    // model.
    for (const auto &snippet : IntegrationsTabPresentation::mcpSnippets(*port, m_model->integrations().folders())) {
        list.push_back(QVariantMap{{QStringLiteral("title"), q(snippet.title)},
                                   {QStringLiteral("command"), q(snippet.command)}});
    }
    return list;
}

bool IntegrationsTabPresenter::terminalEnabled() const
{
    return m_model && m_model->terminalEnabled();
}

void IntegrationsTabPresenter::setTerminalEnabled(bool enabled)
{
    if (m_model)
        m_model->setTerminalEnabled(enabled);
}

bool IntegrationsTabPresenter::showsTerminalSetup() const
{
    return terminalEnabled() && listeningPort();
}

// Empty unless a terminal port is recorded and differs from the listening one. With 4100 recorded
// and the listener on 4200, the text names 4200; with both at 4200 there is nothing to warn about.
// The port test comes first because it also proves that m_model is set.
QString IntegrationsTabPresenter::terminalPortMoved() const
{
    const std::optional<std::uint16_t> port = listeningPort();
    if (!port || !m_model->terminalPort() || *m_model->terminalPort() == *port)
        return {};
    // The function posts to its old port; the warning names the new one.
    return q(ShellStrings::terminalPortMoved(*port));
}

// Does not depend on a port, so the last signal is still reported while nothing listens.
QString IntegrationsTabPresenter::terminalStatus() const
{
    if (!m_model)
        return {};
    const std::optional<Date> last = m_model->terminalLastSignal();
    if (!last)
        return Texts::text(QStringLiteral("terminal.notYet"));
    return q(ShellStrings::terminalLastSignal(*last, m_model->now()));
}

QString IntegrationsTabPresenter::terminalFunction() const
{
    const std::optional<std::uint16_t> port = listeningPort();
    return port ? q(TerminalEndpoint::shellFunction(*port)) : QString();
}

QString IntegrationsTabPresenter::terminalExample() const
{
    return QString::fromUtf8(IntegrationsTabPresentation::terminalExample);
}

// Turns the held plan into display texts at each read; the plan itself keeps its full paths. When
// needsSystemGrant is set, systemGrant gets a text and the confirm button asks for a folder;
// otherwise systemGrant is empty and the button offers to add the hooks.
QVariantMap IntegrationsTabPresenter::consent() const
{
    const IntegrationsModel *model = integrations();
    if (!m_consent || !model)
        return {};
    const InstallPlan &plan = *m_consent;
    const std::string file = DisplayPath::tilde(plan.file, model->home());
    return {
        {QStringLiteral("agent"), q(std::string(plan.agent.rawValue()))},
        {QStringLiteral("title"), q(ShellStrings::consentTitle(plan.agent))},
        {QStringLiteral("intro"), q(ShellStrings::consentIntro(plan.agent))},
        {QStringLiteral("file"), q(file)},
        {QStringLiteral("addedText"), q(plan.addedText)},
        {QStringLiteral("safety"), q(ShellStrings::consentSafety(DisplayPath::tilde(plan.backup, model->home())))},
        {QStringLiteral("needsSystemGrant"), plan.needsSystemGrant},
        {QStringLiteral("systemGrant"),
         plan.needsSystemGrant ? q(ShellStrings::consentSystemGrant(DisplayPath::tilde(plan.folder, model->home()),
                                                                    plan.file.filename().string()))
                               : QString()},
        {QStringLiteral("confirmTitle"), Texts::text(plan.needsSystemGrant ? QStringLiteral("consent.chooseFolder")
                                                                           : QStringLiteral("consent.addHooks"))},
    };
}

// The way to open, replace and, with nullopt, close the consent. A plan equal to the one shown
// raises no signal, so an open consent is not rebuilt for nothing.
void IntegrationsTabPresenter::showConsent(std::optional<InstallPlan> plan)
{
    if (plan == m_consent)
        return;
    m_consent = std::move(plan);
    Q_EMIT consentChanged();
}

void IntegrationsTabPresenter::setConfirmRemoveAll(bool open)
{
    if (open == m_confirmRemoveAll)
        return;
    m_confirmRemoveAll = open;
    Q_EMIT confirmRemoveAllChanged();
}

void IntegrationsTabPresenter::refresh()
{
    if (IntegrationsModel *model = integrations())
        model->refresh();
}

// An unknown agent or action does nothing. The agent must be valid even for "refresh", although
// that call does not use it.
void IntegrationsTabPresenter::act(const QString &agentName, const QString &action)
{
    IntegrationsModel *model = integrations();
    const std::optional<Agent> agent = Agent::fromRawValue(agentName.toStdString());
    if (!model || !agent)
        return;
    // Writes nothing yet: the plan waits in m_consent until confirmConsent or cancelConsent. A
    // missing plan also closes one that was open.
    if (action == QLatin1String("enable"))
        showConsent(model->plan(*agent)); // none without a port: nothing opens
    else if (action == QLatin1String("disable"))
        model->uninstall(*agent);
    else if (action == QLatin1String("forget"))
        model->forget(*agent);
    else if (action == QLatin1String("refresh"))
        model->refresh();
}

void IntegrationsTabPresenter::confirmConsent()
{
    IntegrationsModel *model = integrations();
    // Taking the plan out before anything else means that a second confirmation finds none and
    // returns, and that handlers of consentChanged already see the consent as closed.
    std::optional<InstallPlan> shown = std::exchange(m_consent, std::nullopt);
    if (!shown)
        return;
    Q_EMIT consentChanged();
    if (!model)
        return;
    // The model installs for the port and file of this moment, which may not be what the user read.
    std::optional<InstallPlan> fresh = model->plan(shown->agent);
    // Without a plan for this moment nothing is installed, and the consent stays closed.
    if (!fresh)
        return;
    // The new plan needs a confirmation of its own, which runs through the same check again. If
    // the user read a plan for one file and the fresh one names another, nothing is written in
    // this call.
    if (!sameChange(*fresh, *shown))
        return showConsent(std::move(fresh));
    // The callback may run after this presenter is gone; self is null then and the result is
    // dropped. Capturing this alone would leave a dangling pointer.
    QPointer<IntegrationsTabPresenter> self(this);
    // The model receives the plan the user read, not the fresh one. If it hands a plan back, that
    // plan is shown for consent; nullopt leaves the consent closed.
    model->install(shown->agent, std::move(shown), [self](std::optional<InstallPlan> freshPlan) {
        if (self && freshPlan)
            self->showConsent(std::move(freshPlan));
    });
}

void IntegrationsTabPresenter::cancelConsent()
{
    showConsent(std::nullopt);
}

void IntegrationsTabPresenter::removeAll()
{
    // Closed first, so the confirmation goes away even when there is no model to act on.
    setConfirmRemoveAll(false);
    if (IntegrationsModel *model = integrations())
        model->removeAll();
}

void IntegrationsTabPresenter::tick()
{
    Q_EMIT changed();
}

} // namespace stayvant
