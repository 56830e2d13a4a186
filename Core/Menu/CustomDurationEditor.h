#pragma once

#include "Core/Engine/Date.h"
#include "Core/Menu/MenuContentRules.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>

#include <functional>

namespace stayvant {

class AppModel;

// The custom-duration editor's state: for a length of time (hours, minutes) or until a local date
// and time (day, hour, minute), and Start. Made each time the editor comes on screen, so every
// opening starts again at 3 hours 0 minutes, or 3 hours from then; dropped when it leaves. The
// model is held weakly. Main thread.
class CustomDurationEditor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The menu content makes the editor when it shows it.")
    // "duration" or "until".
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(int hours READ hours WRITE setHours NOTIFY changed)
    Q_PROPERTY(int minutes READ minutes WRITE setMinutes NOTIFY changed)
    Q_PROPERTY(QString hoursText READ hoursText NOTIFY changed)
    Q_PROPERTY(QString minutesText READ minutesText NOTIFY changed)
    // The end's day (days after the day the editor was made), hour (0-23) and minute.
    Q_PROPERTY(int untilDay READ untilDay WRITE setUntilDay NOTIFY changed)
    Q_PROPERTY(int untilHour READ untilHour WRITE setUntilHour NOTIFY changed)
    Q_PROPERTY(int untilMinute READ untilMinute WRITE setUntilMinute NOTIFY changed)
    Q_PROPERTY(bool canStart READ canStart NOTIFY changed)
    Q_PROPERTY(int maximumHours READ maximumHours CONSTANT)
    Q_PROPERTY(int maximumMinutes READ maximumMinutes CONSTANT)
    Q_PROPERTY(int minuteStep READ minuteStep CONSTANT)
    Q_PROPERTY(int maximumDay READ maximumDay CONSTANT)

public:
    using Mode = MenuContentRules::Editor::Mode;

    // How far ahead the end may be chosen.
    static constexpr int maximumDays = 366;

    // `builtAt` is the model's clock now; `done` runs after Start and on Cancel.
    CustomDurationEditor(AppModel &model, Date builtAt, std::function<void()> done, QObject *parent = nullptr);

    QString mode() const;
    void setMode(const QString &mode);
    Mode modeValue() const { return m_mode; }
    int hours() const { return m_hours; }
    void setHours(int hours);
    int minutes() const { return m_minutes; }
    void setMinutes(int minutes);
    QString hoursText() const;
    QString minutesText() const;

    QDateTime until() const { return m_until; }
    int untilDay() const;
    void setUntilDay(int day);
    int untilHour() const { return m_until.time().hour(); }
    void setUntilHour(int hour);
    int untilMinute() const { return m_until.time().minute(); }
    void setUntilMinute(int minute);

    bool canStart() const;
    // The moment Start's state is measured against: the making, then each tick of the menu's clock.
    void setNow(Date now);

    int maximumHours() const { return MenuContentRules::Editor::maximumHours; }
    int maximumMinutes() const { return MenuContentRules::Editor::maximumMinutes; }
    int minuteStep() const { return MenuContentRules::Editor::minuteStep; }
    int maximumDay() const { return maximumDays; }

    // The spin boxes' texts: a day as a short date, an hour as the locale shows it ("3 PM").
    Q_INVOKABLE QString dayText(int day) const;
    Q_INVOKABLE static QString hourText(int hour);
    Q_INVOKABLE static QString minuteText(int minute);

    // A value typed into a field: its digits, of any script, read as a number, put within the
    // field's range and on its nearest step; `current` when the text holds no digit.
    Q_INVOKABLE static int typedValue(const QString &text, int from, int to, int step, int current);
    // A field's value while it is typed in: the number alone, in the interface language's digits.
    Q_INVOKABLE static QString digits(int value);

    // Sets the manual timer as chosen, read against the model's clock now; then `done`.
    Q_INVOKABLE void start();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();

private:
    // The end from its three parts, never before the minute the editor was made.
    void setUntil(QDate day, int hour, int minute);

    QPointer<AppModel> m_model;
    std::function<void()> m_done;
    QDateTime m_earliest; // the minute the editor was made
    Mode m_mode = Mode::duration;
    int m_hours = MenuContentRules::Editor::initialHours;
    int m_minutes = MenuContentRules::Editor::initialMinutes;
    QDateTime m_until;
    Date m_now;
};

} // namespace stayvant
