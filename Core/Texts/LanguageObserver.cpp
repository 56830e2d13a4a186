/*
 * Passes a change of interface language on to the views: a new revision emits revisionChanged,
 * which each LocalizedRoot repeats as changed. Locale and direction are not stored but asked of
 * AppLanguage on each read, so the new language must be in force there before the revision is
 * bumped.
 */
#include "Core/Texts/LanguageObserver.h"

#include "Core/Texts/AppLanguage.h"

namespace stayvant {

LanguageObserver::LanguageObserver(QObject *parent)
    : QObject(parent)
{
}

LanguageObserver &LanguageObserver::shared()
{
    static LanguageObserver observer;
    return observer;
}

void LanguageObserver::setRevision(int revision)
{
    if (revision == m_revision)
        return;
    // Stored before the signal, so that slots already read the new revision.
    m_revision = revision;
    Q_EMIT revisionChanged();
}

// Only a pointer is kept: the observer must outlive the root.
LocalizedRoot::LocalizedRoot(LanguageObserver &observer, QObject *parent)
    : QObject(parent)
    , m_observer(&observer)
{
    connect(m_observer, &LanguageObserver::revisionChanged, this, &LocalizedRoot::changed);
}

QLocale LocalizedRoot::locale() const
{
    // Qt takes language, script and territory; the clock follows the system already.
    const icu::Locale locale = AppLanguage::locale();
    QString name = QString::fromLatin1(locale.getLanguage());
    // Empty parts are skipped with their dash: language "zh" with script "Hans" and no territory
    // gives "zh-Hans".
    if (*locale.getScript() != '\0')
        name += QLatin1Char('-') + QString::fromLatin1(locale.getScript());
    if (*locale.getCountry() != '\0')
        name += QLatin1Char('-') + QString::fromLatin1(locale.getCountry());
    return QLocale(name);
}

Qt::LayoutDirection LocalizedRoot::layoutDirection() const
{
    return AppLanguage::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

} // namespace stayvant
