/*
 * Turns the option lists of the settings pickers into rows for QML and finds the row that holds a
 * given value. Both directions look the list up by the picker's name, and values are converted
 * between QVariant and the typed choice on the way. The lists need no model; the threshold's
 * visibility and the login setting go through the model and tolerate its absence.
 */
#include "Core/Settings/GeneralSettingsPresenter.h"

#include "Core/Settings/SettingsPresentation.h"

#include <QVariantMap>

#include <climits>
#include <type_traits>

namespace stayvant {

namespace {

using namespace SettingsPresentation;

// An unknown name gives nullopt, which rows turns into an empty list and indexOf into -1.
std::optional<std::vector<Choice>> choices(const QString &picker)
{
    if (picker == QLatin1String("placement"))
        return placementChoices();
    if (picker == QLatin1String("batteryPolicy"))
        return batteryPolicyChoices();
    if (picker == QLatin1String("threshold"))
        return thresholdChoices();
    if (picker == QLatin1String("idleTimeout"))
        return idleTimeoutChoices();
    if (picker == QLatin1String("toolCeiling"))
        return toolCeilingChoices();
    if (picker == QLatin1String("permission"))
        return permissionChoices();
    return std::nullopt;
}

// Strings become QString, the string type QML reads; the other alternatives go into the QVariant
// as they are.
QVariant variant(const ChoiceValue &value)
{
    return std::visit(
        [](const auto &v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
                return QVariant(QString::fromStdString(v));
            else
                return QVariant(v);
        },
        value);
}

// QML hands numbers over as doubles and may hand a flag or a name as anything: read the value as
// the picker's rows hold it. A number with a fraction is offered by no picker.
std::optional<ChoiceValue> choiceValue(const ChoiceValue &like, const QVariant &value)
{
    if (std::holds_alternative<int>(like)) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (!ok || number != double(qint64(number)) || number < INT_MIN || number > INT_MAX)
            return std::nullopt;
        return int(number);
    }
    // Only a real bool passes, because toBool would also convert numbers and strings.
    if (std::holds_alternative<bool>(like)) {
        if (value.typeId() != QMetaType::Bool)
            return std::nullopt;
        return value.toBool();
    }
    return value.toString().toStdString();
}

} // namespace

GeneralSettingsPresenter::GeneralSettingsPresenter(QObject *parent)
    : ModelPresenter(parent)
{
}

bool GeneralSettingsPresenter::showsThreshold() const
{
    return model() && model()->batteryPolicy() == BatteryPolicy::sleepWhenLow;
}

QVariantList GeneralSettingsPresenter::rows(const QString &picker)
{
    QVariantList rows;
    for (const Choice &choice : choices(picker).value_or(std::vector<Choice>()))
        rows.append(QVariantMap{{QStringLiteral("value"), variant(choice.value)},
                                {QStringLiteral("label"), QString::fromStdString(choice.label)}});
    return rows;
}

int GeneralSettingsPresenter::indexOf(const QString &picker, const QVariant &value)
{
    const std::optional<std::vector<Choice>> offered = choices(picker);
    if (!offered || offered->empty())
        return -1;
    // The first row serves as the sample of the type to read, which is why an empty list has
    // returned already. For a picker with int rows, 30.0 is looked up as 30, while 2.5 gives -1.
    const std::optional<ChoiceValue> wanted = choiceValue(offered->front().value, value);
    if (!wanted)
        return -1;
    const std::optional<std::size_t> row = selection(*offered, *wanted);
    return row ? int(*row) : -1;
}

void GeneralSettingsPresenter::setLaunchAtLogin(bool launch)
{
    if (model())
        model()->setLaunchAtLogin(launch);
}

} // namespace stayvant
