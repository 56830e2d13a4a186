#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

class QQmlComponent;
class QQmlEngine;
class QQuickWindow;

namespace stayvant {

class LocalizedRoot;

// Makes the views of the module Stayvant.Views by type name, each inside the localized root, which
// gives it the interface language's locale and direction and builds it anew when the language
// changes. The one QML engine is made with the first view, so a process that never shows a view
// (headless) never pays for it. A view that is destroyed gives its memory back to the system.
// Main thread only; lives longer than every view it made.
class ViewFactory : public QObject
{
    Q_OBJECT

public:
    static constexpr char moduleURI[] = "Stayvant.Views";

    explicit ViewFactory(QObject *parent = nullptr);
    ~ViewFactory() override;

    bool hasEngine() const { return m_engine != nullptr; }
    QQmlEngine &engine();
    // What the localized roots follow.
    LocalizedRoot &languageState();

    // The module's type with its required properties set, inside a localized root; null when the
    // type is unknown or a required property is missing (the reason in `error`).
    std::unique_ptr<QObject> make(const QString &typeName, const QVariantMap &properties,
                                  QString *error = nullptr);
    // The same in a window of the view's own size, not shown yet.
    std::unique_ptr<QQuickWindow> window(const QString &typeName, const QVariantMap &properties,
                                         QString *error = nullptr);

private:
    // Once a view has gone: the script heap is collected and the freed heap goes back to the
    // system, so a closed window gives its memory back. Coalesced, in a later turn.
    void releaseMemoryLater();
    std::unique_ptr<QObject> create(QQmlComponent &component, const QVariantMap &properties,
                                    QString *error);

    std::unique_ptr<LocalizedRoot> m_languageState;
    std::unique_ptr<QQmlEngine> m_engine;
    bool m_releaseQueued = false;
};

} // namespace stayvant
