#pragma once

#include "Core/App/AppModel.h"
#include "Core/Integrations/IntegrationsModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>

namespace stayvant {

// The application model's fields that QML has no form for (listener status, manual timer,
// assertion identifier, battery policy, ports, last terminal signal), as texts, numbers and flags
// that notify when their source does; and the model's operations views call. See
// ModelPresentation for the forms. The views' own presenters build on it, so a model is followed
// the same way everywhere. Main thread.
class ModelPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(stayvant::AppModel *model READ model WRITE setModel NOTIFY modelChanged REQUIRED)
    Q_PROPERTY(stayvant::IntegrationsModel *integrations READ integrations NOTIFY modelChanged)

    Q_PROPERTY(QString listenerState READ listenerState NOTIFY listenerChanged)
    Q_PROPERTY(int listenerPort READ listenerPort NOTIFY listenerChanged)
    Q_PROPERTY(bool listenerConflictUsesHooks READ listenerConflictUsesHooks NOTIFY listenerChanged)
    Q_PROPERTY(QString listenerFailure READ listenerFailure NOTIFY listenerChanged)
    Q_PROPERTY(int port READ port NOTIFY listenerChanged)

    Q_PROPERTY(QString manualState READ manualState NOTIFY manualChanged)
    Q_PROPERTY(double manualUntil READ manualUntil NOTIFY manualChanged)
    Q_PROPERTY(bool isManualActive READ isManualActive NOTIFY manualChanged)

    Q_PROPERTY(qint64 assertionID READ assertionID NOTIFY assertionIDChanged)
    Q_PROPERTY(QString batteryPolicy READ batteryPolicy WRITE setBatteryPolicy NOTIFY batteryPolicyChanged)
    Q_PROPERTY(int terminalPort READ terminalPort NOTIFY terminalPortChanged)
    Q_PROPERTY(bool hasTerminalLastSignal READ hasTerminalLastSignal NOTIFY terminalLastSignalChanged)
    Q_PROPERTY(double terminalLastSignal READ terminalLastSignal NOTIFY terminalLastSignalChanged)

public:
    explicit ModelPresenter(QObject *parent = nullptr);

    AppModel *model() const { return m_model; }
    void setModel(AppModel *model);
    IntegrationsModel *integrations() const;

    QString listenerState() const;
    int listenerPort() const;
    bool listenerConflictUsesHooks() const;
    QString listenerFailure() const;
    int port() const;

    QString manualState() const;
    double manualUntil() const;
    bool isManualActive() const;

    qint64 assertionID() const;
    // The policy's raw value; an unknown one is ignored.
    QString batteryPolicy() const;
    void setBatteryPolicy(const QString &policy);
    int terminalPort() const;
    bool hasTerminalLastSignal() const;
    double terminalLastSignal() const;

    // For a number of minutes; with none (keepAwakeIndefinitely) until turned off.
    Q_INVOKABLE void keepAwake(qint64 minutes);
    Q_INVOKABLE void keepAwakeIndefinitely();
    Q_INVOKABLE void stopManual();
    Q_INVOKABLE void moveToAnotherPort();
    Q_INVOKABLE void sendTestSignal();
    Q_INVOKABLE void sendTestStop();
    Q_INVOKABLE void refreshLaunchAtLogin();
    // The model's clock, in seconds since 1970, for the texts that measure from now.
    Q_INVOKABLE double now() const;

Q_SIGNALS:
    void modelChanged();
    void listenerChanged();
    void manualChanged();
    void assertionIDChanged();
    void batteryPolicyChanged();
    void terminalPortChanged();
    void terminalLastSignalChanged();

protected:
    // Connects what this presenter follows of a newly set model; presenters built on this one add
    // their own fields' sources, and announce their fields with the others.
    virtual void follow(AppModel &model);
    // Every field may have changed: a new model was set.
    virtual void announce();

private:
    QPointer<AppModel> m_model;
};

} // namespace stayvant
