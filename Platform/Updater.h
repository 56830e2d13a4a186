#pragma once

#include <QObject>

namespace stayvant {

// The update framework as the views see it: whether a check may start now, the automatic-check
// setting, and a check the user asked for.
class Updater : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // False while not started, checking or downloading.
    virtual bool canCheck() const = 0;
    virtual bool automaticallyChecks() const = 0;
    virtual void setAutomaticallyChecks(bool on) = 0;
    virtual void checkForUpdates() = 0;

Q_SIGNALS:
    // May be emitted on any thread.
    void canCheckChanged(bool canCheck);
};

// Holds its values; counts the checks asked of it.
class FakeUpdater : public Updater
{
    Q_OBJECT

public:
    using Updater::Updater;

    bool canCheck() const override { return m_canCheck; }
    bool automaticallyChecks() const override { return m_automaticallyChecks; }
    void setAutomaticallyChecks(bool on) override { m_automaticallyChecks = on; }
    void checkForUpdates() override { ++checks; }

    void setCanCheck(bool canCheck)
    {
        m_canCheck = canCheck;
        Q_EMIT canCheckChanged(canCheck);
    }

    int checks = 0;

private:
    bool m_canCheck = true;
    bool m_automaticallyChecks = true;
};

} // namespace stayvant
