#pragma once

#include "Core/App/AppModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqml.h>

namespace stayvant {

struct EditionView;

// The views the edition contributes, by slot: "menuItems", "settingsSections", "donationView" and
// "shellFunctionSetup". Each is {component: url, properties: map}, or an empty map when the edition
// adds nothing there. Main thread.
class EditionSlots : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(stayvant::AppModel *model READ model WRITE setModel NOTIFY modelChanged REQUIRED)

public:
    explicit EditionSlots(QObject *parent = nullptr);

    AppModel *model() const { return m_model; }
    void setModel(AppModel *model);

    Q_INVOKABLE QVariantMap view(const QString &slot) const;

    // An edition's view as a Loader takes it ({component, properties}; empty for the empty view).
    // A QObject handed in its properties without a parent belongs to the view from now on: the
    // engine lets it go with the view.
    static QVariantMap loaderForm(const EditionView &view);

Q_SIGNALS:
    void modelChanged();

private:
    QPointer<AppModel> m_model;
};

} // namespace stayvant
