/*
 * Gives QML the verification rows by reading the model on each call, keeping no copy of its own.
 * follow() ties the model's change signals to the presenter's, and announce() sends the
 * presenter's signals directly. Each getter answers false or empty text while there is no model.
 */
#include "Core/Settings/VerificationPresenter.h"

#include "Core/Settings/SettingsPresentation.h"

namespace stayvant {

VerificationPresenter::VerificationPresenter(QObject *parent)
    : ModelPresenter(parent)
{
}

void VerificationPresenter::follow(AppModel &model)
{
    ModelPresenter::follow(model);
    // The session also ends when its deadline passes, which the next evaluation notices.
    connect(&model, &AppModel::trackerChanged, this, &VerificationPresenter::testSessionChanged);
    connect(&model, &AppModel::revisionChanged, this, &VerificationPresenter::testSessionChanged);
    connect(&model, &AppModel::listenerChanged, this, &VerificationPresenter::listenerTextChanged);
    // The text for a port conflict depends on this flag, so it can change while the listener's
    // status stays the same.
    connect(&model, &AppModel::shellFunctionManagedChanged, this, &VerificationPresenter::listenerTextChanged);
}

void VerificationPresenter::announce()
{
    ModelPresenter::announce();
    Q_EMIT testSessionChanged();
    Q_EMIT listenerTextChanged();
}

bool VerificationPresenter::testSessionActive() const
{
    return model() && model()->testSessionActive();
}

QString VerificationPresenter::listenerText() const
{
    if (!model())
        return QString();
    return QString::fromStdString(SettingsPresentation::listenerText(model()->listener(), model()->shellFunctionManaged()));
}

QString VerificationPresenter::startCommand() const
{
    // The optional is empty both without a model and while there is no listening port; either way
    // the command is empty text.
    const auto commands = model() ? SettingsPresentation::terminalCommands(model()->listener()) : std::nullopt;
    return commands ? QString::fromStdString(commands->start) : QString();
}

QString VerificationPresenter::stopCommand() const
{
    const auto commands = model() ? SettingsPresentation::terminalCommands(model()->listener()) : std::nullopt;
    return commands ? QString::fromStdString(commands->stop) : QString();
}

} // namespace stayvant
