#pragma once

#include "Core/Integrations/IntegrationsModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>

namespace stayvant {

// One agent's integration status as texts and flags (see ModelPresentation), with its sentence for
// the integrations list; notifies when the model publishes statuses. Main thread.
class IntegrationPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(stayvant::IntegrationsModel *integrations READ integrations WRITE setIntegrations NOTIFY
                   statusChanged REQUIRED)
    // The agent's raw value: claude, cursor or codex.
    Q_PROPERTY(QString agent READ agent WRITE setAgent NOTIFY statusChanged REQUIRED)
    Q_PROPERTY(QString state READ state NOTIFY statusChanged)
    Q_PROPERTY(bool hasLastSignal READ hasLastSignal NOTIFY statusChanged)
    Q_PROPERTY(double lastSignal READ lastSignal NOTIFY statusChanged)
    Q_PROPERTY(QString activation READ activation NOTIFY statusChanged)
    Q_PROPERTY(QString message READ message NOTIFY statusChanged)
    Q_PROPERTY(bool needsAttention READ needsAttention NOTIFY statusChanged)
    Q_PROPERTY(bool isInstalled READ isInstalled NOTIFY statusChanged)
    Q_PROPERTY(QString text READ text NOTIFY statusChanged)

public:
    explicit IntegrationPresenter(QObject *parent = nullptr);

    IntegrationsModel *integrations() const { return m_integrations; }
    void setIntegrations(IntegrationsModel *integrations);
    QString agent() const { return m_agent; }
    void setAgent(const QString &agent);

    QString state() const;
    bool hasLastSignal() const;
    double lastSignal() const;
    QString activation() const;
    QString message() const;
    bool needsAttention() const;
    bool isInstalled() const;
    // The status sentence, relative times measured from now.
    QString text() const;

    Q_INVOKABLE void refresh();
    // Turns the integration off and removes its hooks; forget turns it off without touching files.
    Q_INVOKABLE void uninstall();
    Q_INVOKABLE void forget();

Q_SIGNALS:
    void statusChanged();

private:
    std::optional<IntegrationStatus> status() const;

    QPointer<IntegrationsModel> m_integrations;
    QString m_agent;
};

} // namespace stayvant
