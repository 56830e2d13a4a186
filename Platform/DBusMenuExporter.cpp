/*
 * Answers the tray host's calls by turning item ids into live QActions and reading their state
 * afresh each time; no copy of the menu is kept. In the other direction, an event filter on the
 * watched menus notes changes in m_layoutChanged and m_changed, and sendUpdates turns them into
 * one signal, either from the event loop or directly before an AboutToShow answer. Ids are handed
 * out when an action is first listed or changed, and both paths share them. The stream operators
 * fix the wire form of the structures, so each writer and its reader must keep the same field
 * order.
 */
#include "Platform/DBusMenuExporter.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QMenu>

namespace stayvant {

namespace {

// The protocol's defaults: a property at its default is left out, and named as removed when it
// goes back to it.
const QVariantMap &defaults()
{
    // Needs an entry for each key that properties() can insert: sendUpdates finds removed
    // properties by walking this map, and GetProperty answers from it when an item leaves the key
    // out.
    static const QVariantMap values{{QStringLiteral("type"), QStringLiteral("standard")},
                                    {QStringLiteral("label"), QString()},
                                    {QStringLiteral("enabled"), true},
                                    {QStringLiteral("visible"), true},
                                    {QStringLiteral("toggle-type"), QString()},
                                    {QStringLiteral("toggle-state"), -1},
                                    {QStringLiteral("children-display"), QString()}};
    return values;
}

QVariantMap only(const QVariantMap &properties, const QStringList &names)
{
    // An empty list of names asks for all properties; names the item lacks are skipped without an
    // error.
    if (names.isEmpty())
        return properties;
    QVariantMap kept;
    for (const QString &name : names) {
        if (properties.contains(name))
            kept.insert(name, properties.value(name));
    }
    return kept;
}

} // namespace

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutItem &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    // The element type is given explicitly so that an item without children still writes a typed,
    // empty array.
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayoutItem &child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayoutItem &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    // The target may already hold children, and the loop below only appends.
    item.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant variant;
        argument >> variant;
        DBusMenuLayoutItem child;
        // The variant holds the child still in its wire form, so it is unpacked by this same
        // operator, one level deeper.
        qvariant_cast<QDBusArgument>(variant.variant()) >> child;
        item.children.append(child);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemProperties &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemProperties &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemKeys &item)
{
    argument.beginStructure();
    argument << item.id << item.keys;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemKeys &item)
{
    argument.beginStructure();
    argument >> item.id >> item.keys;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuEvent &event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuEvent &event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

DBusMenuExporter::DBusMenuExporter(QMenu *menu, QObject *parent)
    : QObject(parent)
    , m_menu(menu)
{
    registerTypes();
    // Only the top menu is watched from the start. Submenus it already has get their filter when
    // layoutOf lists their children or when their action changes.
    if (m_menu)
        watch(m_menu);
}

DBusMenuExporter::~DBusMenuExporter() = default;

void DBusMenuExporter::registerTypes()
{
    qDBusRegisterMetaType<DBusMenuLayoutItem>();
    qDBusRegisterMetaType<DBusMenuItemProperties>();
    qDBusRegisterMetaType<QList<DBusMenuItemProperties>>();
    qDBusRegisterMetaType<DBusMenuItemKeys>();
    qDBusRegisterMetaType<QList<DBusMenuItemKeys>>();
    qDBusRegisterMetaType<DBusMenuEvent>();
    qDBusRegisterMetaType<QList<DBusMenuEvent>>();
}

// Walks the text once, looking one character ahead at each "&". "Save && &Quit_now" becomes "Save
// & _Quit__now", and a single "&" at the very end becomes "_".
QString DBusMenuExporter::label(const QString &text)
{
    QString marked;
    marked.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
                marked += QLatin1Char('&');
                ++i;
            } else {
                marked += QLatin1Char('_');
            }
        } else if (c == QLatin1Char('_')) {
            marked += QStringLiteral("__");
        } else {
            marked += c;
        }
    }
    return marked;
}

QVariantMap DBusMenuExporter::properties(const QAction &action)
{
    QVariantMap properties;
    if (action.isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else if (!action.text().isEmpty()) {
        properties.insert(QStringLiteral("label"), label(action.text()));
    }
    if (!action.isEnabled())
        properties.insert(QStringLiteral("enabled"), false);
    if (!action.isVisible())
        properties.insert(QStringLiteral("visible"), false);
    // The state is sent even when unchecked, since 0 differs from the default of -1. Only a
    // checkable action in an exclusive group shows as a radio item.
    if (action.isCheckable()) {
        const bool radio = action.actionGroup() && action.actionGroup()->isExclusive();
        properties.insert(QStringLiteral("toggle-type"),
                          radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
        properties.insert(QStringLiteral("toggle-state"), action.isChecked() ? 1 : 0);
    }
    if (action.menu<QMenu *>())
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    return properties;
}

QString DBusMenuExporter::textDirection() const
{
    return QGuiApplication::isRightToLeft() ? QStringLiteral("rtl") : QStringLiteral("ltr");
}

uint DBusMenuExporter::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                 DBusMenuLayoutItem &layout)
{
    // The error reply replaces the normal answer, so the revision returned here only satisfies the
    // signature when the call came over the bus.
    if (!knows(parentId)) {
        failUnknown(parentId);
        return m_revision;
    }
    layout = layoutOf(parentId, action(parentId), recursionDepth, propertyNames);
    return m_revision;
}

QList<DBusMenuItemProperties> DBusMenuExporter::GetGroupProperties(const QList<int> &ids,
                                                                   const QStringList &propertyNames)
{
    // Unknown ids are left out of the answer rather than failing the whole call. Item 0 has no
    // QAction, so its properties come from layoutOf at depth 0.
    QList<DBusMenuItemProperties> items;
    for (const int id : ids) {
        if (QAction *item = action(id))
            items.append({id, only(properties(*item), propertyNames)});
        else if (id == 0)
            items.append({0, only(layoutOf(0, nullptr, 0, {}).properties, propertyNames)});
    }
    return items;
}

QDBusVariant DBusMenuExporter::GetProperty(int id, const QString &name)
{
    if (!knows(id)) {
        failUnknown(id);
        return QDBusVariant(QVariant(0));
    }
    // Looks at the item first and then at the defaults: an enabled item has no "enabled" entry, so
    // the host gets true from defaults(). A name found in neither is an error.
    const QVariantMap properties = layoutOf(id, action(id), 0, {}).properties;
    if (properties.contains(name))
        return QDBusVariant(properties.value(name));
    if (defaults().contains(name))
        return QDBusVariant(defaults().value(name));
    if (calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No property %1").arg(name));
    return QDBusVariant(QVariant(0));
}

void DBusMenuExporter::Event(int id, const QString &eventId, const QDBusVariant &, uint)
{
    if (!handleEvent(id, eventId))
        failUnknown(id);
}

QList<int> DBusMenuExporter::EventGroup(const QList<DBusMenuEvent> &events)
{
    // One unknown id does not stop the rest: its event is skipped and the id reported, while the
    // other events still take effect.
    QList<int> errors;
    for (const DBusMenuEvent &event : events) {
        if (!handleEvent(event.id, event.eventId))
            errors.append(event.id);
    }
    return errors;
}

bool DBusMenuExporter::AboutToShow(int id)
{
    if (!knows(id)) {
        failUnknown(id);
        return false;
    }
    return bringUpToDate({id});
}

QList<int> DBusMenuExporter::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
{
    // Any program on the bus may send one id many times: each is answered, and acted on, once.
    idErrors.clear();
    // With ids 0, 0 and 99, where 99 is unknown, known becomes {0} and idErrors {99}.
    QList<int> known;
    QSet<int> seen;
    for (const int id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            (knows(id) ? known : idErrors).append(id);
        }
    }
    // Changes are not traced back to single menus: if anything changed, all the known ids are
    // reported as needing an update.
    return bringUpToDate(known) ? known : QList<int>();
}

bool DBusMenuExporter::bringUpToDate(const QList<int> &ids)
{
    // Each menu once, though several ids may open it; watched, since bringing one menu up to date
    // may remove a submenu.
    QList<QPointer<QMenu>> menus;
    for (const int id : ids) {
        if (QMenu *menu = menuOf(id); menu && !menus.contains(menu))
            menus.append(menu);
    }
    for (const QPointer<QMenu> &menu : menus) {
        if (menu)
            Q_EMIT menu->aboutToShow();
    }
    // Changes made by directly connected aboutToShow handlers have already passed through the
    // event filter here. Changes still waiting from before this call count too.
    if (!m_layoutChanged && m_changed.isEmpty())
        return false;
    // Before the answer, which the host follows by reading the menu: it then reads it as it is.
    sendUpdates();
    return true;
}

bool DBusMenuExporter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved: {
        QAction *changed = static_cast<QActionEvent *>(event)->action();
        // A submenu added with its action must be watched at once, or later changes inside it
        // would go unnoticed until its children are listed.
        if (auto *submenu = changed->menu<QMenu *>(); submenu && event->type() == QEvent::ActionAdded)
            watch(submenu);
        queueLayoutUpdate();
        break;
    }
    case QEvent::ActionChanged:
        queuePropertiesUpdate(static_cast<QActionEvent *>(event)->action());
        break;
    default:
        break;
    }
    // The filter only observes; the menu still has to handle the event itself.
    return QObject::eventFilter(watched, event);
}

int DBusMenuExporter::idOf(QAction *action)
{
    if (const auto found = m_ids.constFind(action); found != m_ids.constEnd())
        return *found;
    // Counting starts at 1 because 0 stands for the menu itself. An id is not given out again
    // after its action is gone, so a host's late call cannot reach a different action.
    const int id = m_nextId++;
    m_ids.insert(action, id);
    m_actions.insert(id, action);
    // Forgotten when it goes, so that an action made later at the same address gets a new id.
    connect(action, &QObject::destroyed, this, [this, action] { m_actions.remove(m_ids.take(action)); });
    return id;
}

QAction *DBusMenuExporter::action(int id) const
{
    // An id never given out and one whose action was deleted both yield null, which is what
    // knows() relies on.
    return id == 0 ? nullptr : m_actions.value(id).data();
}

QMenu *DBusMenuExporter::menuOf(int id) const
{
    if (id == 0)
        return m_menu.data();
    QAction *item = action(id);
    return item ? item->menu<QMenu *>() : nullptr;
}

void DBusMenuExporter::watch(QMenu *menu)
{
    // Keeps the destroyed connection below from being made twice. That connection matters because
    // a new menu at a freed address would otherwise count as watched and get no filter.
    if (m_watched.contains(menu))
        return;
    m_watched.insert(menu);
    menu->installEventFilter(this);
    connect(menu, &QObject::destroyed, this, [this, menu] { m_watched.remove(menu); });
}

// Depth 0 gives the item alone, 1 adds its direct children, and a negative depth the whole tree. A
// negative value is passed down unchanged, so it never reaches 0 and the recursion ends at items
// without a menu.
DBusMenuLayoutItem DBusMenuExporter::layoutOf(int id, QAction *item, int depth, const QStringList &names)
{
    DBusMenuLayoutItem layout;
    layout.id = id;
    layout.properties =
        only(item ? properties(*item)
                  : QVariantMap{{QStringLiteral("children-display"), QStringLiteral("submenu")}},
             names);
    QMenu *menu = item ? item->menu<QMenu *>() : m_menu.data();
    if (depth == 0 || !menu)
        return layout;
    watch(menu);
    for (QAction *child : menu->actions())
        layout.children.append(layoutOf(idOf(child), child, depth < 0 ? depth : depth - 1, names));
    return layout;
}

bool DBusMenuExporter::handleEvent(int id, const QString &eventId)
{
    if (!knows(id))
        return false;
    // Item 0 and events other than "clicked" are accepted without effect; only an unknown id
    // counts as a failure.
    QAction *item = action(id);
    if (item && eventId == QLatin1String("clicked")) {
        // Later: the action may refill the menu it belongs to, which deletes it.
        QMetaObject::invokeMethod(item, &QAction::trigger, Qt::QueuedConnection);
    }
    return true;
}

void DBusMenuExporter::queueLayoutUpdate()
{
    // Set before the early return, so a layout change also upgrades an update already queued for
    // properties. Removing five actions and adding five in one turn sends a single LayoutUpdated.
    m_layoutChanged = true;
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    QMetaObject::invokeMethod(this, &DBusMenuExporter::sendUpdates, Qt::QueuedConnection);
}

void DBusMenuExporter::queuePropertiesUpdate(QAction *changed)
{
    // An action can be given a submenu after it was added, which arrives as a change and not as an
    // addition.
    if (auto *submenu = changed->menu<QMenu *>())
        watch(submenu);
    // The id is stored, not the pointer: an action deleted before the send is then simply not
    // found and skipped.
    m_changed.insert(idOf(changed));
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    QMetaObject::invokeMethod(this, &DBusMenuExporter::sendUpdates, Qt::QueuedConnection);
}

void DBusMenuExporter::sendUpdates()
{
    // The flags and the set are cleared before any signal goes out, so changes made by a receiver
    // queue a new update. After a direct call from bringUpToDate, the call still queued finds
    // nothing left and emits nothing.
    m_updateQueued = false;
    const QSet<int> changed = std::exchange(m_changed, {});
    if (std::exchange(m_layoutChanged, false)) {
        // The host reads the layout again, properties included.
        Q_EMIT LayoutUpdated(++m_revision, 0);
        return;
    }
    QList<DBusMenuItemProperties> updated;
    QList<DBusMenuItemKeys> removed;
    for (const int id : changed) {
        QAction *item = action(id);
        if (!item)
            continue;
        const QVariantMap current = properties(*item);
        updated.append({id, current});
        // Earlier values are not recorded, so each property now at its default is named as
        // removed. An item that was just enabled again has no "enabled" entry, and naming it makes
        // the host drop its old false.
        QStringList gone;
        for (auto it = defaults().constBegin(); it != defaults().constEnd(); ++it) {
            if (!current.contains(it.key()))
                gone.append(it.key());
        }
        removed.append({id, gone});
    }
    if (!updated.isEmpty())
        Q_EMIT ItemsPropertiesUpdated(updated, removed);
}

void DBusMenuExporter::failUnknown(int id)
{
    // Called directly from C++, there is no message to reply to, so the error is sent only for a
    // bus call.
    if (calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu item %1").arg(id));
}

} // namespace stayvant
