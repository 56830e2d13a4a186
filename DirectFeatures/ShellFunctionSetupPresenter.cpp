/*
 * Turns the installer's state into strings for the view and passes the user's decisions back to
 * it. No text is stored: each getter asks the installer again, and one shared change signal tells
 * the view to read them anew. Both actions run in the same order: clear the old error, change the
 * file, then refresh, because the change itself does not update the status.
 */
#include "DirectFeatures/ShellFunctionSetupPresenter.h"

#include "Core/Texts/LocalizedText.h"
#include "DirectFeatures/ShellFunctionInstaller.h"
#include "DirectFeatures/ShellRCBlock.h"

#include <limits>

namespace stayvant {

namespace {

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

ShellFunctionSetupPresenter::ShellFunctionSetupPresenter(ShellFunctionInstaller &installer, QObject *parent)
    : QObject(parent)
    , m_installer(installer)
{
    // One signal serves all four sources, as several texts depend on more than one of them: a
    // newly located file alters the path in nearly every title and warning. The login shell is
    // fixed when the installer is built and needs none.
    connect(&installer, &ShellFunctionInstaller::statusChanged, this, &ShellFunctionSetupPresenter::changed);
    connect(&installer, &ShellFunctionInstaller::hasOtherCopyChanged, this, &ShellFunctionSetupPresenter::changed);
    connect(&installer, &ShellFunctionInstaller::lastErrorChanged, this, &ShellFunctionSetupPresenter::changed);
    connect(&installer, &ShellFunctionInstaller::fileLocated, this, &ShellFunctionSetupPresenter::changed);
}

bool ShellFunctionSetupPresenter::located() const
{
    return m_installer.located();
}

void ShellFunctionSetupPresenter::setModel(AppModel *model)
{
    if (model == m_model)
        return;
    m_model = model;
    Q_EMIT modelChanged();
}

std::string ShellFunctionSetupPresenter::rc() const
{
    return DisplayPath::tilde(m_installer.file().path());
}

QString ShellFunctionSetupPresenter::status() const
{
    using Kind = ShellFunctionInstaller::Status::Kind;
    switch (m_installer.status().kind) {
    case Kind::notInstalled:
        return QStringLiteral("notInstalled");
    case Kind::installed:
        return QStringLiteral("installed");
    case Kind::damaged:
        return QStringLiteral("damaged");
    case Kind::unreadable:
        return QStringLiteral("unreadable");
    }
    return {};
}

QString ShellFunctionSetupPresenter::stepTitle() const
{
    return q(localized("direct.shell.step", {rc()}));
}

QString ShellFunctionSetupPresenter::addTitle() const
{
    return q(localized("direct.shell.add", {rc()}));
}

QString ShellFunctionSetupPresenter::removeTitle() const
{
    return q(localized("direct.shell.remove", {rc()}));
}

QString ShellFunctionSetupPresenter::statusWarning() const
{
    const ShellFunctionInstaller::Status &status = m_installer.status();
    using Kind = ShellFunctionInstaller::Status::Kind;
    if (status.kind == Kind::damaged)
        return q(localized("direct.shell.damaged", {rc()}));
    // Only this kind carries a message, the system's description of the read error.
    if (status.kind == Kind::unreadable)
        return q(localized("direct.shell.unreadable", {rc(), status.message}));
    return {};
}

QString ShellFunctionSetupPresenter::otherShellWarning() const
{
    const std::optional<std::string> &shell = m_installer.otherLoginShell();
    return shell ? q(localized("direct.shell.otherShell", {*shell})) : QString();
}

QString ShellFunctionSetupPresenter::otherCopyWarning() const
{
    return m_installer.hasOtherCopy() ? q(localized("direct.shell.otherCopy", {rc()})) : QString();
}

QString ShellFunctionSetupPresenter::failureWarning() const
{
    const std::optional<std::string> &error = m_installer.lastError();
    return error ? q(localized("direct.shell.failed", {rc(), *error})) : QString();
}

QString ShellFunctionSetupPresenter::consentTitle() const
{
    return q(localized("direct.shell.consent.title", {rc()}));
}

QString ShellFunctionSetupPresenter::consentText() const
{
    return q(localized("direct.shell.consent.text",
                       {rc(), DisplayPath::tilde(m_installer.file().backupPath())}));
}

QString ShellFunctionSetupPresenter::block(int port)
{
    // Checked before the cast, which would wrap silently: 65536 would become port 0. So -1 and
    // 65536 give an empty text, and 65535 still gives a block.
    if (port < 0 || port > std::numeric_limits<std::uint16_t>::max())
        return {};
    return q(ShellRCBlock::block(static_cast<std::uint16_t>(port)));
}

void ShellFunctionSetupPresenter::refresh()
{
    m_installer.refresh();
}

void ShellFunctionSetupPresenter::confirm()
{
    // The installer's own model is asked, not `m_model`, so the port written is the one the
    // refresh below compares the block with.
    const AppModel *model = m_installer.model();
    const std::optional<std::uint16_t> port = model ? model->port() : std::nullopt;
    if (!port)
        return;
    // A new attempt: an earlier failure no longer applies.
    m_installer.setLastError(std::nullopt);
    // The result can be dropped: a failure is kept in `lastError`, which the failure warning
    // reads.
    m_installer.write(*port);
    m_installer.refresh();
}

void ShellFunctionSetupPresenter::remove()
{
    // Clearing first also makes a repeat of the same error signal again, since setting an equal
    // error is silent. Unlike confirm(), this needs neither a model nor a port.
    m_installer.setLastError(std::nullopt);
    m_installer.remove();
    m_installer.refresh();
}

} // namespace stayvant
