/*
 * Holds the state of a form that picks either a length of time or an end moment, and turns it into
 * a keep-awake call on the model. Setters bring input into range, store it and emit one shared
 * changed signal. Whether the choice may start is decided by MenuContentRules::Editor, asked by
 * canStart with the time last given to setNow and again by start with the model's own time.
 */
#include "Core/Menu/CustomDurationEditor.h"

#include "Core/App/AppModel.h"
#include "Core/Texts/ShellStrings.h"

#include <algorithm>
#include <cmath>

namespace stayvant {

namespace {

QDateTime localDateTime(Date moment)
{
    // Rounding down, not toward zero, keeps moments before 1970 from moving later.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(secondsSince1970(moment) * 1000.0)));
}

Date dateOf(const QDateTime &moment)
{
    return dateFromSecondsSince1970(double(moment.toMSecsSinceEpoch()) / 1000.0);
}

QString qstring(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

CustomDurationEditor::CustomDurationEditor(AppModel &model, Date builtAt, std::function<void()> done,
                                           QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_done(std::move(done))
    , m_now(builtAt)
{
    const QDateTime built = localDateTime(builtAt);
    // Seconds are cut off because choices are whole minutes: built at 14:37:25, the form still
    // accepts 14:37.
    m_earliest = QDateTime(built.date(), QTime(built.time().hour(), built.time().minute()));
    // Three hours on the wall clock's own terms; the moment itself where it cannot add them.
    m_until = built.addSecs(3 * 3600);
    if (!m_until.isValid())
        m_until = built;
}

QString CustomDurationEditor::mode() const
{
    return m_mode == Mode::until ? QStringLiteral("until") : QStringLiteral("duration");
}

void CustomDurationEditor::setMode(const QString &mode)
{
    Mode value;
    if (mode == QLatin1String("until"))
        value = Mode::until;
    else if (mode == QLatin1String("duration"))
        value = Mode::duration;
    else
        return;
    if (value == m_mode)
        return;
    m_mode = value;
    Q_EMIT changed();
}

void CustomDurationEditor::setHours(int hours)
{
    const int value = std::clamp(hours, 0, maximumHours());
    // Silent only if the request was in range and already current. A request that had to be
    // clamped emits even when the stored value stays, so the input can return to it.
    if (value == m_hours && value == hours)
        return;
    m_hours = value;
    Q_EMIT changed();
}

void CustomDurationEditor::setMinutes(int minutes)
{
    // Whole steps only, within the range.
    const int value = std::clamp(minutes / minuteStep() * minuteStep(), 0, maximumMinutes());
    // With a step of 5, asking for 17 while 15 is stored still emits, since 17 was not taken as
    // asked.
    if (value == m_minutes && value == minutes)
        return;
    m_minutes = value;
    Q_EMIT changed();
}

QString CustomDurationEditor::hoursText() const
{
    return qstring(ShellStrings::menuCustomHours(m_hours));
}

QString CustomDurationEditor::minutesText() const
{
    return qstring(ShellStrings::menuCustomMinutes(m_minutes));
}

int CustomDurationEditor::untilDay() const
{
    return int(m_earliest.date().daysTo(m_until.date()));
}

void CustomDurationEditor::setUntilDay(int day)
{
    // Days count from the date the editor was built, not from the current time, so day 0 keeps its
    // meaning past midnight.
    setUntil(m_earliest.date().addDays(std::clamp(day, 0, maximumDays)), untilHour(), untilMinute());
}

void CustomDurationEditor::setUntilHour(int hour)
{
    setUntil(m_until.date(), std::clamp(hour, 0, 23), untilMinute());
}

void CustomDurationEditor::setUntilMinute(int minute)
{
    setUntil(m_until.date(), untilHour(), std::clamp(minute, 0, 59));
}

void CustomDurationEditor::setUntil(QDate day, int hour, int minute)
{
    QDateTime value(day, QTime(hour, minute));
    // Moving from tomorrow 09:00 to day 0 when the earliest is 14:37 gives 14:37, so a day change
    // can alter hour and minute too.
    if (value < m_earliest)
        value = m_earliest;
    // A value put back in bounds is reported too, so the input that asked for it shows the bound.
    m_until = value;
    Q_EMIT changed();
}

bool CustomDurationEditor::canStart() const
{
    return MenuContentRules::Editor::canStart(m_mode, m_hours, m_minutes, dateOf(m_until), m_now);
}

void CustomDurationEditor::setNow(Date now)
{
    // Time alone can make a choice startable or not; comparing before and after emits only when
    // that answer flips.
    const bool could = canStart();
    m_now = now;
    if (canStart() != could)
        Q_EMIT changed();
}

QString CustomDurationEditor::dayText(int day) const
{
    // Noon stays clear of clock changes around midnight, which could make a day's first moment
    // invalid.
    const QDateTime noon(m_earliest.date().addDays(day), QTime(12, 0));
    return qstring(MenuContentRules::calendarDay(dateOf(noon)));
}

QString CustomDurationEditor::hourText(int hour)
{
    return qstring(MenuContentRules::hourOfDay(hour));
}

QString CustomDurationEditor::minuteText(int minute)
{
    return qstring(MenuContentRules::minuteOfHour(minute));
}

// Reads the decimal digits and skips everything else, so "1h2" reads as 12; text without a digit
// keeps the current value. Expects from to be no greater than to.
int CustomDurationEditor::typedValue(const QString &text, int from, int to, int step, int current)
{
    qint64 number = 0;
    bool any = false;
    for (const QChar c : text) {
        const int digit = c.digitValue();
        if (digit < 0)
            continue;
        any = true;
        // Past the range already: more digits cannot bring it back.
        number = std::min<qint64>(number * 10 + digit, qint64(to) + 1);
    }
    if (!any)
        return current;
    const int within = int(std::clamp<qint64>(number, from, to));
    if (step <= 1)
        return within;
    // Rounds to the nearest step counted from the lower bound: from 0 in steps of 5, 12 gives 10
    // and 13 gives 15. Where the upper bound is off the grid, as 58 is, 58 rounds to 60 and the
    // next line steps back to 55.
    const int stepped = from + (within - from + step / 2) / step * step;
    return stepped > to ? stepped - step : stepped;
}

QString CustomDurationEditor::digits(int value)
{
    return qstring(ShellStrings::integer(value));
}

void CustomDurationEditor::start()
{
    if (m_model) {
        // Evaluated afresh with the model's time, since m_now is only as recent as the last
        // setNow. Without an outcome or an end date nothing starts, yet the callback still runs.
        const auto outcome =
            MenuContentRules::Editor::outcome(m_mode, m_hours, m_minutes, dateOf(m_until), m_model->now());
        if (outcome) {
            if (const std::optional<Date> end = outcome->untilDate())
                m_model->keepAwake(*end);
        }
    }
    // `done` may drop this editor.
    if (const std::function<void()> done = m_done)
        done();
}

void CustomDurationEditor::cancel()
{
    // Calls a local copy, because destroying the editor inside the callback would destroy m_done
    // while it runs.
    if (const std::function<void()> done = m_done)
        done();
}

} // namespace stayvant
