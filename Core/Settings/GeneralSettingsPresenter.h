#pragma once

#include "Core/Views/ModelPresenter.h"

#include <QVariant>
#include <QVariantList>

namespace stayvant {

// The General tab's pickers: their rows in the interface language and the row showing a value, and
// whether the threshold picker is offered. The pickers are named "placement", "batteryPolicy",
// "threshold", "idleTimeout", "toolCeiling" and "permission". Main thread.
// The base is named in full, so that QML tools find it.
class GeneralSettingsPresenter : public stayvant::ModelPresenter
{
    Q_OBJECT
    QML_ELEMENT
    // Only while the battery policy lets the machine sleep when the charge is low.
    Q_PROPERTY(bool showsThreshold READ showsThreshold NOTIFY batteryPolicyChanged)

public:
    explicit GeneralSettingsPresenter(QObject *parent = nullptr);

    bool showsThreshold() const;

    // Each row as {value, label}; an unknown picker has none.
    Q_INVOKABLE static QVariantList rows(const QString &picker);
    // The row of the value, or -1 when the picker does not offer it (it shows no selection then).
    Q_INVOKABLE static int indexOf(const QString &picker, const QVariant &value);

    // Changes the login item and shows what the system reports afterwards.
    Q_INVOKABLE void setLaunchAtLogin(bool launch);
};

} // namespace stayvant
