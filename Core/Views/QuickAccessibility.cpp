#include "Core/Views/QuickAccessibility.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

// Qt Quick's interfaces are private classes (exported): subclassing them keeps all that they do
// (text, value and action interfaces, children, geometry), which a public QAccessibleObject would
// have to rewrite. Only this file sees Qt's private headers.
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qaccessiblequickview_p.h>
#include <QtQuick/private/qquickitem_p.h>

namespace stayvant {

namespace {

// Isolation marks and word joiners are for drawing: they keep a right-to-left sentence's argument
// in its order and a path on one line. A screen reader would spell them out, or a path letter by
// letter.
QString spoken(QString text)
{
    text.removeIf([](QChar c) {
        const char16_t code = c.unicode();
        return code == 0x2060 || (code >= 0x2066 && code <= 0x2069);
    });
    return text;
}

// Any item takes the keyboard by being on the Tab chain or holding the focus; a control by its
// focus policy; a text input by a press, unless it is read-only text that a press only selects.
bool takesKeyboardFocus(const QQuickItem &item)
{
    if (item.activeFocusOnTab() || item.hasFocus() || item.hasActiveFocus())
        return true;
    if (const QVariant policy = item.property("focusPolicy"); policy.isValid())
        return policy.toInt() != Qt::NoFocus;
    return item.property("activeFocusOnPress").toBool() && !item.property("readOnly").toBool();
}

// Qt Quick announces no change of `enabled`; one receiver for every item, so an item whose
// interface is made again is still announced once.
class EnabledAnnouncer : public QObject
{
public:
    static void follow(QQuickItem *item)
    {
        static QPointer<EnabledAnnouncer> announcer;
        if (!announcer)
            announcer = new EnabledAnnouncer(QCoreApplication::instance());
        QObject::connect(item, &QQuickItem::enabledChanged, announcer, &EnabledAnnouncer::announce,
                         Qt::UniqueConnection);
    }

private:
    using QObject::QObject;

    void announce()
    {
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent event(sender(), changed);
        QAccessible::updateAccessibility(&event);
    }
};

class QuickItemInterface : public QAccessibleQuickItem
{
public:
    explicit QuickItemInterface(QQuickItem *item)
        : QAccessibleQuickItem(item)
    {
        EnabledAnnouncer::follow(item);
    }

    QString text(QAccessible::Text kind) const override
    {
        QString text = QAccessibleQuickItem::text(kind);
        return kind == QAccessible::Name || kind == QAccessible::Description ? spoken(std::move(text)) : text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleQuickItem::state();
        // Qt makes some roles focusable whatever the item does (a label among them).
        state.focusable = state.focusable && takesKeyboardFocus(*item());
        state.disabled = !item()->isEnabled();
        return state;
    }
};

class QuickWindowInterface : public QAccessibleQuickWindow
{
public:
    using QAccessibleQuickWindow::QAccessibleQuickWindow;

    // Qt answers the title for every kind of text.
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? spoken(QAccessibleQuickWindow::text(kind)) : QString();
    }
};

// Asked for each class of an object from the most derived up, before Qt Quick's factory: takes the
// same classes on the same conditions as that factory and leaves everything else to it.
QAccessibleInterface *quickInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("QQuickItem")) {
        auto *item = static_cast<QQuickItem *>(object);
        return QQuickItemPrivate::get(item)->isAccessible ? new QuickItemInterface(item) : nullptr;
    }
    if (className == QLatin1String("QQuickWindow"))
        return new QuickWindowInterface(static_cast<QQuickWindow *>(object));
    return nullptr;
}

} // namespace

void installQuickAccessibility()
{
    // Qt Quick installs its factory when its library loads; the last installed is asked first.
    static const bool installed = [] {
        QAccessible::installFactory(&quickInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace stayvant
