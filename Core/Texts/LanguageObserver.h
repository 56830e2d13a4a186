#pragma once

#include <QLocale>
#include <QObject>

namespace stayvant {

// Tells the views that the interface language changed: revision grows by one per real change.
// Main thread only.
class LanguageObserver : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int revision READ revision WRITE setRevision NOTIFY revisionChanged)

public:
    explicit LanguageObserver(QObject *parent = nullptr);

    // Made on first use.
    static LanguageObserver &shared();

    int revision() const { return m_revision; }
    // Assigning the value it already has notifies nobody.
    void setRevision(int revision);
    void bump() { setRevision(m_revision + 1); }

Q_SIGNALS:
    void revisionChanged();

private:
    int m_revision = 0;
};

// What the root of every window and of the menu popover applies: it rebuilds its content when
// revision changes, and gives it the interface language's locale and writing direction.
class LocalizedRoot : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(QLocale locale READ locale NOTIFY changed)
    Q_PROPERTY(Qt::LayoutDirection layoutDirection READ layoutDirection NOTIFY changed)

public:
    explicit LocalizedRoot(LanguageObserver &observer, QObject *parent = nullptr);

    int revision() const { return m_observer->revision(); }
    QLocale locale() const;
    Qt::LayoutDirection layoutDirection() const;

Q_SIGNALS:
    void changed();

private:
    LanguageObserver *m_observer;
};

} // namespace stayvant
