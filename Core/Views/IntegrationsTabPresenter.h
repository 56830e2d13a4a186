#pragma once

#include "Core/App/AppModel.h"
#include "Core/Integrations/IntegrationStatus.h"
#include "Core/Integrations/IntegrationsModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stayvant {

// The Integrations tab's rules that need no model: how a row looks and what its buttons do, and the
// lines shown to MCP clients and terminal users. Pure.
namespace IntegrationsTabPresentation {

// One button of a row: the catalogue key of its title, the row action it runs (enable, disable,
// forget, refresh) and whether it can be pressed.
struct RowButton
{
    std::string titleKey;
    std::string action;
    bool enabled = true;
    friend bool operator==(const RowButton &, const RowButton &) = default;
};

struct RowLook
{
    std::string symbol;
    std::string colour; // green, secondary, orange
    std::vector<RowButton> buttons;
    friend bool operator==(const RowLook &, const RowLook &) = default;
};

// canChange: a listener port is known, so hooks can be written. Without one, the buttons that lead
// to writing hooks stay visible but cannot be pressed.
RowLook row(const IntegrationStatus &status, bool canChange);

struct Snippet
{
    std::string title; // shown as it is, never translated
    std::string command;
    friend bool operator==(const Snippet &, const Snippet &) = default;
};

std::string mcpAddress(std::uint16_t port);
// Claude Code, Cursor and Codex, in that order; the files named where `folders` puts them.
std::vector<Snippet> mcpSnippets(std::uint16_t port, const AgentFolders &folders);
// The example put after the function's name in the terminal section.
inline constexpr const char *terminalExample = "stayvant cargo build --release";

} // namespace IntegrationsTabPresentation

// The Integrations tab over the application model and its integrations model: the three agents'
// rows, the footers, the last failure, the MCP and terminal sections, the plan shown for consent and
// the remove-all confirmation. Relative times are measured from the model's clock, re-read on every
// tick, so they move on while the tab stays open. Main thread.
class IntegrationsTabPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(stayvant::AppModel *model READ model WRITE setModel NOTIFY modelChanged REQUIRED)

    // Per agent, claude, cursor, codex: {agent, name, symbol, colour, sentence, buttons: [{title,
    // action, enabled}]}. Always three entries, so the rows showing them are kept.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString footer READ footer NOTIFY changed)
    Q_PROPERTY(bool canChange READ canChange NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastError NOTIFY changed)
    Q_PROPERTY(QString listening READ listening NOTIFY changed)

    Q_PROPERTY(bool mcpEnabled READ mcpEnabled WRITE setMcpEnabled NOTIFY changed)
    Q_PROPERTY(bool showsMcpSetup READ showsMcpSetup NOTIFY changed)
    Q_PROPERTY(QString mcpAddress READ mcpAddress NOTIFY changed)
    // {title, command} per client.
    Q_PROPERTY(QVariantList mcpSnippets READ mcpSnippets NOTIFY changed)

    Q_PROPERTY(bool terminalEnabled READ terminalEnabled WRITE setTerminalEnabled NOTIFY changed)
    Q_PROPERTY(bool showsTerminalSetup READ showsTerminalSetup NOTIFY changed)
    Q_PROPERTY(QString terminalPortMoved READ terminalPortMoved NOTIFY changed)
    Q_PROPERTY(QString terminalStatus READ terminalStatus NOTIFY changed)
    Q_PROPERTY(QString terminalFunction READ terminalFunction NOTIFY changed)
    Q_PROPERTY(QString terminalExample READ terminalExample CONSTANT)

    // The plan shown for consent: {agent, title, intro, file, addedText, safety, needsSystemGrant,
    // systemGrant, confirmTitle}; empty while none is shown.
    Q_PROPERTY(QVariantMap consent READ consent NOTIFY consentChanged)
    Q_PROPERTY(bool hasConsent READ hasConsent NOTIFY consentChanged)
    Q_PROPERTY(bool confirmRemoveAll READ confirmRemoveAll WRITE setConfirmRemoveAll NOTIFY
                   confirmRemoveAllChanged)

public:
    static constexpr std::chrono::milliseconds tickInterval{30'000};

    explicit IntegrationsTabPresenter(QObject *parent = nullptr);

    AppModel *model() const { return m_model; }
    void setModel(AppModel *model);

    QVariantList rows() const;
    QString footer() const;
    bool canChange() const;
    QString lastError() const;
    QString listening() const;

    bool mcpEnabled() const;
    void setMcpEnabled(bool enabled);
    bool showsMcpSetup() const;
    QString mcpAddress() const;
    QVariantList mcpSnippets() const;

    bool terminalEnabled() const;
    void setTerminalEnabled(bool enabled);
    bool showsTerminalSetup() const;
    QString terminalPortMoved() const;
    QString terminalStatus() const;
    QString terminalFunction() const;
    QString terminalExample() const;

    QVariantMap consent() const;
    bool hasConsent() const { return m_consent.has_value(); }
    bool confirmRemoveAll() const { return m_confirmRemoveAll; }
    void setConfirmRemoveAll(bool open);

    // The tab is shown: read the agents' files again.
    Q_INVOKABLE void refresh();
    // A row's button: enable (show the plan for consent), disable, forget or refresh.
    Q_INVOKABLE void act(const QString &agent, const QString &action);
    // The user agreed to the plan shown. What is written is what was shown: when the plan of this
    // moment differs (the listener moved, the target file changed), it is shown instead.
    Q_INVOKABLE void confirmConsent();
    Q_INVOKABLE void cancelConsent();
    Q_INVOKABLE void removeAll();
    // Texts measured from now are measured again.
    Q_INVOKABLE void tick();

Q_SIGNALS:
    void modelChanged();
    void changed();
    void consentChanged();
    void confirmRemoveAllChanged();

private:
    IntegrationsModel *integrations() const;
    std::optional<std::uint16_t> listeningPort() const;
    void showConsent(std::optional<InstallPlan> plan);

    QPointer<AppModel> m_model;
    std::optional<InstallPlan> m_consent;
    bool m_confirmRemoveAll = false;
    QTimer m_tick;
};

} // namespace stayvant
