#pragma once

#include "Core/App/AppModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <string>

namespace stayvant {

class ShellFunctionInstaller;

// What the shell function's setup view shows of the installer, and the actions it asks of it.
// Texts are built in the interface language when read, with the rc file and its backup shown from
// the home folder ("~/.zshrc"); a warning that does not apply is empty. Main thread only.
class ShellFunctionSetupPresenter final : public QObject
{
    Q_OBJECT
    // The model whose listener port the view shows the block for.
    Q_PROPERTY(stayvant::AppModel *model READ model NOTIFY modelChanged)
    // Whether the rc file is known: until zsh has answered, the paths shown are a guess and the
    // file is neither read nor changed.
    Q_PROPERTY(bool located READ located NOTIFY changed)
    // "notInstalled", "installed", "damaged" or "unreadable".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString stepTitle READ stepTitle NOTIFY changed)
    Q_PROPERTY(QString addTitle READ addTitle NOTIFY changed)
    Q_PROPERTY(QString removeTitle READ removeTitle NOTIFY changed)
    // Why the file cannot be managed: damaged or unreadable.
    Q_PROPERTY(QString statusWarning READ statusWarning NOTIFY changed)
    Q_PROPERTY(QString otherShellWarning READ otherShellWarning CONSTANT)
    Q_PROPERTY(QString otherCopyWarning READ otherCopyWarning NOTIFY changed)
    Q_PROPERTY(QString failureWarning READ failureWarning NOTIFY changed)
    Q_PROPERTY(QString consentTitle READ consentTitle NOTIFY changed)
    Q_PROPERTY(QString consentText READ consentText NOTIFY changed)

public:
    explicit ShellFunctionSetupPresenter(ShellFunctionInstaller &installer, QObject *parent = nullptr);

    AppModel *model() const { return m_model; }
    void setModel(AppModel *model);
    bool located() const;
    QString status() const;
    QString stepTitle() const;
    QString addTitle() const;
    QString removeTitle() const;
    QString statusWarning() const;
    QString otherShellWarning() const;
    QString otherCopyWarning() const;
    QString failureWarning() const;
    QString consentTitle() const;
    QString consentText() const;

    // The block written for a listener port; empty for none (a negative port).
    Q_INVOKABLE static QString block(int port);
    // Reads the file again.
    Q_INVOKABLE void refresh();
    // Writes the block for the port the model listens on now; with no model or no port, nothing.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void remove();

Q_SIGNALS:
    void changed();
    void modelChanged();

private:
    std::string rc() const;

    ShellFunctionInstaller &m_installer;
    QPointer<AppModel> m_model;
};

} // namespace stayvant
