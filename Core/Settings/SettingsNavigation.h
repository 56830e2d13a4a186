#pragma once

#include "Core/Settings/SettingsTab.h"

#include <QObject>
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

namespace stayvant {

// The settings tabs as QML names them: QML reads only enumeration keys that start with a capital.
namespace SettingsTabs {
Q_NAMESPACE
QML_NAMED_ELEMENT(SettingsTab)
enum Tab { General, Integrations, Verification, About };
Q_ENUM_NS(Tab)
} // namespace SettingsTabs

// Which settings tab is shown, held outside the window so that any part of the application can open
// the window on a tab. One shared instance for the life of the process; main thread only.
class SettingsNavigation : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int tab READ tabIndex WRITE setTabIndex NOTIFY tabChanged)

public:
    static SettingsNavigation &shared();
    // QML's instance is the shared one; the engine must never own it.
    static SettingsNavigation *create(QQmlEngine *, QJSEngine *);

    SettingsTab tab() const { return m_tab; }
    // An equal value is not stored and notifies nobody.
    void setTab(SettingsTab tab);

    int tabIndex() const { return int(m_tab); }
    // An index outside the tabs is ignored.
    void setTabIndex(int index);

Q_SIGNALS:
    void tabChanged();

private:
    SettingsNavigation() = default;

    SettingsTab m_tab = SettingsTab::general;
};

} // namespace stayvant
