/*
 * Hands the edition's views to QML as maps a Loader can use. view asks the model's edition for the
 * slot named, and form and loaderForm turn the answer into a map, empty when there is nothing to
 * show.
 */
#include "Core/Views/EditionSlots.h"

#include "Core/App/EditionFeatures.h"

#include <QQmlEngine>

namespace stayvant {

namespace {

QVariantMap form(const std::optional<EditionView> &view)
{
    return view ? EditionSlots::loaderForm(*view) : QVariantMap();
}

} // namespace

QVariantMap EditionSlots::loaderForm(const EditionView &view)
{
    if (view.isEmpty())
        return {};
    for (const QVariant &value : view.properties) {
        QObject *object = value.value<QObject *>();
        // An object with a parent stays with that parent; handing it to the engine as well could
        // have it deleted twice.
        if (object && !object->parent())
            QQmlEngine::setObjectOwnership(object, QQmlEngine::JavaScriptOwnership);
    }
    return {{QStringLiteral("component"), view.component}, {QStringLiteral("properties"), view.properties}};
}

EditionSlots::EditionSlots(QObject *parent)
    : QObject(parent)
{
}

void EditionSlots::setModel(AppModel *model)
{
    if (model == m_model)
        return;
    m_model = model;
    Q_EMIT modelChanged();
}

QVariantMap EditionSlots::view(const QString &slot) const
{
    // The QPointer also turns null when the model is destroyed, so a late call gets an empty map.
    if (!m_model)
        return {};
    EditionFeatures &edition = m_model->edition();
    if (slot == QLatin1String("menuItems"))
        return form(edition.menuItems());
    if (slot == QLatin1String("settingsSections"))
        return form(edition.settingsSections());
    if (slot == QLatin1String("donationView"))
        return form(edition.donationView());
    if (slot == QLatin1String("shellFunctionSetup"))
        return form(edition.shellFunctionSetup(*m_model));
    return {};
}

} // namespace stayvant
