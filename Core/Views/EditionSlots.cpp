#include "Core/Views/EditionSlots.h"

#include "Core/App/EditionFeatures.h"

namespace stayvant {

namespace {

QVariantMap form(const std::optional<EditionView> &view)
{
    if (!view || view->isEmpty())
        return {};
    return {{QStringLiteral("component"), view->component}, {QStringLiteral("properties"), view->properties}};
}

} // namespace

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
