#pragma once

#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusVariant>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

class QAction;
class QMenu;

namespace stayvant {

// One item of a menu layout: (ia{sv}av), its children each in a variant.
struct DBusMenuLayoutItem
{
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

// An item and some of its properties: (ia{sv}).
struct DBusMenuItemProperties
{
    int id = 0;
    QVariantMap properties;
};

// An item and the names of properties it no longer has: (ias).
struct DBusMenuItemKeys
{
    int id = 0;
    QStringList keys;
};

// One event of a group: (isvu).
struct DBusMenuEvent
{
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutItem &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayoutItem &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemProperties &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemProperties &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemKeys &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemKeys &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuEvent &event);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuEvent &event);

// A QMenu served as com.canonical.dbusmenu, the tray host's copy of the icon's menu. It follows the
// menu's changes (actions added, removed or changed, in submenus too) and tells the host once per
// turn: changed actions as their properties, added or removed ones as a new layout. AboutToShow lets
// the owner bring the menu up to date (its aboutToShow signal) and tells the host of what that
// changed before it answers. A "clicked" event triggers the action in a later turn, since the action
// may change the menu. Item 0 is the menu itself; an action keeps its id while it lives, so hosts
// find a menu whose actions live as long as it does unchanged. Main thread only.
class DBusMenuExporter final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    static constexpr char interfaceName[] = "com.canonical.dbusmenu";

    // The menu outlives the exporter, or the exporter serves an empty menu once it is gone.
    explicit DBusMenuExporter(QMenu *menu, QObject *parent = nullptr);
    ~DBusMenuExporter() override;

    // Makes the menu's D-Bus types known to Qt; safe to call more than once.
    static void registerTypes();
    // An action's text with its mnemonic as the host marks it: "&" becomes "_", "&&" "&", "_" "__".
    static QString label(const QString &text);
    // The properties that differ from the protocol's defaults.
    static QVariantMap properties(const QAction &action);

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    Q_SCRIPTABLE uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                stayvant::DBusMenuLayoutItem &layout);
    Q_SCRIPTABLE QList<stayvant::DBusMenuItemProperties> GetGroupProperties(const QList<int> &ids,
                                                                            const QStringList &propertyNames);
    Q_SCRIPTABLE QDBusVariant GetProperty(int id, const QString &name);
    Q_SCRIPTABLE void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp);
    Q_SCRIPTABLE QList<int> EventGroup(const QList<stayvant::DBusMenuEvent> &events);
    Q_SCRIPTABLE bool AboutToShow(int id);
    Q_SCRIPTABLE QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);

Q_SIGNALS:
    Q_SCRIPTABLE void ItemsPropertiesUpdated(const QList<stayvant::DBusMenuItemProperties> &updatedProps,
                                             const QList<stayvant::DBusMenuItemKeys> &removedProps);
    Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);
    Q_SCRIPTABLE void ItemActivationRequested(int id, uint timestamp);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int idOf(QAction *action);
    QAction *action(int id) const;
    // The menu an item opens: the menu itself for item 0.
    QMenu *menuOf(int id) const;
    bool knows(int id) const { return id == 0 || action(id); }
    void watch(QMenu *menu);
    DBusMenuLayoutItem layoutOf(int id, QAction *action, int depth, const QStringList &names);
    bool handleEvent(int id, const QString &eventId);
    // Whether the menus' owner changed anything when told that they are about to show.
    bool bringUpToDate(const QList<int> &ids);
    void queueLayoutUpdate();
    void queuePropertiesUpdate(QAction *action);
    void sendUpdates();
    void failUnknown(int id);

    QPointer<QMenu> m_menu;
    QHash<QAction *, int> m_ids;
    QHash<int, QPointer<QAction>> m_actions;
    QSet<QMenu *> m_watched;
    int m_nextId = 1;
    uint m_revision = 1;
    bool m_layoutChanged = false;
    QSet<int> m_changed;
    bool m_updateQueued = false;
};

} // namespace stayvant

Q_DECLARE_METATYPE(stayvant::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(stayvant::DBusMenuItemProperties)
Q_DECLARE_METATYPE(stayvant::DBusMenuItemKeys)
Q_DECLARE_METATYPE(stayvant::DBusMenuEvent)
