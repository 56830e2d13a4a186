#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

namespace stayvant {

// The text catalogue for QML: every text by its key, and the texts that take arguments, built in
// the interface language at the moment of the call (the localized root calls again after a change
// of language). Moments are seconds since 1970; agents their raw values ("claude"). Main thread.
class Texts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Texts(QObject *parent = nullptr);

    // The text of a key of the catalogue; an unknown key shows itself, so it is seen and fixed.
    Q_INVOKABLE static QString text(const QString &key);
    Q_INVOKABLE static QString agentName(const QString &agent);

    Q_INVOKABLE static QString minutesWide(qint64 minutes);
    Q_INVOKABLE static QString minutesAbbreviated(qint64 minutes);
    Q_INVOKABLE static QString elapsed(double start, double now);
    Q_INVOKABLE static QString percent(qint64 percentage);
    Q_INVOKABLE static QString clockTime(double moment);
    Q_INVOKABLE static QString relativeTime(double moment, double now);

    Q_INVOKABLE static QString settingsLanguageAutomatic(const QString &endonym);
    Q_INVOKABLE static QString menuSessionsWorking(qint64 count);
    Q_INVOKABLE static QString menuManualUntil(double end);
    Q_INVOKABLE static QString menuKeptAwakeFor(const QString &names);
    Q_INVOKABLE static QString menuTerminalWorking(const QString &names);
    Q_INVOKABLE static QString menuCustomHours(qint64 hours);
    Q_INVOKABLE static QString menuCustomMinutes(qint64 minutes);
    Q_INVOKABLE static QString menuMcpHold(double until);
    Q_INVOKABLE static QString menuMcpHoldReason(double until, const QString &note);
    Q_INVOKABLE static QString menuBatteryLow(qint64 threshold);
    Q_INVOKABLE static QString menuIntegrationsAttention(qint64 count);
    Q_INVOKABLE static QString menuSessionRunningTools(qint64 count);
    Q_INVOKABLE static QString listenerPortConflict(int port);
    Q_INVOKABLE static QString listenerPortConflictTerminal(int port, bool managed);
    Q_INVOKABLE static QString listenerFailed(const QString &description);
    Q_INVOKABLE static QString integrationsListening(int port);
    Q_INVOKABLE static QString terminalLastSignal(double moment, double now);
    Q_INVOKABLE static QString terminalPortMoved(int port);
    Q_INVOKABLE static QString consentTitle(const QString &agent);
    Q_INVOKABLE static QString consentIntro(const QString &agent);
    Q_INVOKABLE static QString consentSafety(const QString &backupPath);
    Q_INVOKABLE static QString aboutVersion(const QString &version, const QString &build);
    Q_INVOKABLE static QString verificationAssertionHeld(qint64 assertionID);
    Q_INVOKABLE static QString developerPage();
};

} // namespace stayvant
