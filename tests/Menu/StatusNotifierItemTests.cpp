/*
 * Puts the tray icon and its menu on a private session bus and plays the other programs around
 * them: a mocked watcher that lists items, and a host that reads properties, calls methods and
 * records signals. The tested objects and the host share the test's event loop, so an answer
 * arrives only while that loop runs. To expect a change, a test waits until it is seen; to expect
 * silence, it lets events run for a fixed time and then looks. A listener has to be in place
 * before the change it is to hear.
 */
#include "Platform/DBusMenuExporter.h"
#include "Platform/StatusNotifierItem.h"
#include "Platform/TrayHostMonitor.h"

#include "tests/support/EventLoop.h"
#include "tests/support/PrivateBus.h"

#include <QAction>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QMenu>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace stayvant::testing {
namespace {

const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherTemplate = QStringLiteral("dbusmock/status_notifier_watcher.py");
const QString itemInterface = QString::fromLatin1(StatusNotifierItem::interfaceName);
const QString menuInterface = QString::fromLatin1(DBusMenuExporter::interfaceName);
const QString itemPath = QString::fromLatin1(StatusNotifierItem::objectPath);
const QString menuPath = QString::fromLatin1(StatusNotifierItem::menuObjectPath);

// The signals a connection hears from one sender.
class SignalLog : public QObject
{
    Q_OBJECT

public:
    QList<QDBusMessage> messages;
    // Names stand in order of arrival, so comparing the joined text checks the order and the
    // number of signals at once.
    QStringList names() const
    {
        QStringList all;
        for (const QDBusMessage &message : messages)
            all.append(message.member());
        return all;
    }

public Q_SLOTS:
    // The connection finds this slot by its text in listen(), so the name and parameter have to
    // match there. Taking the whole message lets one slot receive signals with different
    // arguments.
    void record(const QDBusMessage &message) { messages.append(message); }
};

// A tray host's side of the bus: calls answered while the test's event loop serves the item.
class Host
{
public:
    explicit Host(PrivateBus &bus)
        : connection(bus.connect())
    {
    }

    // Calls without blocking, because the item that must answer lives in this same event loop: a
    // blocking call would sit out its 5000 ms without a reply. A failure comes back as an error
    // message for the caller to check.
    QDBusMessage call(const QString &service, const QString &path, const QString &interface,
                      const QString &method, const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = connection.asyncCall(message, 5000);
        waitUntil([&] { return pending.isFinished(); });
        return pending.reply();
    }
    // Get wraps its value in a D-Bus variant, which is unwrapped here. A failed read gives an
    // invalid QVariant, so a comparison with the expected value fails.
    QVariant property(const QString &service, const QString &interface, const QString &name)
    {
        const QDBusMessage reply =
            call(service, pathOf(interface), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {interface, name});
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    // An empty signal name subscribes to the interface's signals whatever they are called. The
    // path has to be given for an interface that both objects share, such as Properties.
    void listen(const QString &service, const QString &interface, SignalLog &log, const QString &path = {})
    {
        connection.connect(service, path.isEmpty() ? pathOf(interface) : path, interface, QString(), &log,
                           SLOT(record(QDBusMessage)));
    }
    // A failed call gives an empty list, so a wait on the list simply goes on until the watcher
    // answers.
    QStringList listedItems(DBusMock &watcher)
    {
        const QDBusMessage reply = watcher.call(
            QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"), {watcherName, QStringLiteral("RegisteredStatusNotifierItems")});
        return reply.arguments().value(0).value<QDBusVariant>().variant().toStringList();
    }

    // The host's own connection, apart from the item's, so its calls travel over the bus as
    // another program's would.
    QDBusConnection connection;

private:
    // Whatever is not the item's interface is looked up on the menu object.
    static QString pathOf(const QString &interface)
    {
        return interface == itemInterface ? itemPath : menuPath;
    }
};

// Each item on a connection of its own to the test's bus.
BusOpener opener(PrivateBus &bus)
{
    // The returned function keeps a reference to the bus, so the bus has to outlive the item that
    // holds it. The tests declare the bus first for that.
    return [&bus] { return bus.connect(); };
}

template<typename T>
T demarshalled(const QVariant &value)
{
    // Structures and arrays arrive still marshalled, as a QDBusArgument, and are streamed into T
    // here. The value must hold such an argument, and T needs its D-Bus stream operator.
    T result;
    qvariant_cast<QDBusArgument>(value) >> result;
    return result;
}

QString signatureOf(const QVariant &value)
{
    // The type as it came over the bus, so that the wire format is checked apart from the content.
    return qvariant_cast<QDBusArgument>(value).currentSignature();
}

TEST(StatusNotifierItemTest, ServesTheIconAndFollowsTheWatcherUntilItGoes)
{
    PrivateBus bus(PrivateBus::Kind::session);
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    // Held by pointer, because the test kills this watcher later and puts another in its place.
    auto watcher = std::make_unique<DBusMock>(bus, supportFile(watcherTemplate), watcherName);
    ASSERT_TRUE(watcher->isRunning()) << watcher->error().toStdString();
    Host host(bus);
    // What tells whether the icon shows: it finds the item by the process that owns its name.
    DBusTrayHostMonitor monitor(bus.connect());

    QImage small(16, 16, QImage::Format_ARGB32);
    // A translucent colour with four different bytes, so that a wrong byte order or a
    // premultiplied alpha shows in the check below.
    small.fill(qRgba(0x11, 0x22, 0x33, 0x80));
    QImage large(22, 22, QImage::Format_ARGB32_Premultiplied);
    large.fill(Qt::transparent);
    auto item = std::make_unique<StatusNotifierItem>(opener(bus), QStringLiteral("stayvant"), nullptr);
    EXPECT_TRUE(item->isRegistering()) << "on its way from the start";
    // Attached before the event loop has run, so the first answer of the watcher is counted too.
    QSignalSpy registered(item.get(), &StatusNotifierItem::registrationFinished);
    item->setIcon({small, large});
    item->setToolTip(QStringLiteral("Sleep is allowed"));
    item->setTitle(QStringLiteral("Stayvant"));
    const QString service = item->serviceName();
    const QString entry = service + itemPath;
    ASSERT_TRUE(waitUntil([&] { return host.listedItems(*watcher).contains(entry); }))
        << "registered under its connection's name: " << host.listedItems(*watcher).join(u' ').toStdString();
    // The bus gives each connection a unique name that begins with a colon. Seeing one here means
    // that no well-known name was used.
    EXPECT_TRUE(service.startsWith(u':')) << service.toStdString();
    // The monitor listens on its own connection and may learn of the item later than the host, so
    // it gets a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return monitor.state().itemListed; })) << "listed as this process's";
    ASSERT_TRUE(waitUntil([&] { return !item->isRegistering(); })) << "the watcher answered";
    EXPECT_EQ(registered.size(), 1);

    struct Expected
    {
        const char *name;
        QVariant value;
    };
    for (const Expected &e :
         std::initializer_list<Expected>{{"Category", QStringLiteral("ApplicationStatus")},
                                         {"Id", QStringLiteral("stayvant")},
                                         {"Title", QStringLiteral("Stayvant")},
                                         {"Status", QStringLiteral("Active")},
                                         {"ItemIsMenu", false},
                                         {"IconName", QString()}}) {
        EXPECT_EQ(host.property(service, itemInterface, QString::fromLatin1(e.name)), e.value) << e.name;
    }
    EXPECT_EQ(host.property(service, itemInterface, QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
              QStringLiteral("/NO_DBUSMENU"))
        << "no menu given";

    const QVariant pixmaps = host.property(service, itemInterface, QStringLiteral("IconPixmap"));
    // An array of structures: width, height and the bytes of the picture.
    EXPECT_EQ(signatureOf(pixmaps), QStringLiteral("a(iiay)"));
    const auto images = demarshalled<QList<IconPixmap>>(pixmaps);
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0].width, 16);
    EXPECT_EQ(images[1].height, 22);
    ASSERT_EQ(images[0].bytes.size(), 16 * 16 * 4);
    // The first pixel is alpha 80, then red 11, green 22 and blue 33. Premultiplied colours would
    // come out at about half these values.
    EXPECT_EQ(images[0].bytes.left(4), QByteArray::fromHex("80112233"))
        << "ARGB, network byte order, straight alpha";
    const QVariant toolTip = host.property(service, itemInterface, QStringLiteral("ToolTip"));
    EXPECT_EQ(signatureOf(toolTip), QStringLiteral("(sa(iiay)ss)"));
    EXPECT_EQ(demarshalled<ToolTip>(toolTip).title, QStringLiteral("Sleep is allowed"));

    // Changes are announced; an unchanged value is not.
    SignalLog log;
    host.listen(service, itemInterface, log);
    // Gives the subscription time to reach the bus; a signal sent before that would be lost to the
    // log.
    processEventsFor(std::chrono::milliseconds(100));
    // Four calls but two signals: the second tooltip repeats the first, and the title is the one
    // set at the start.
    item->setToolTip(QStringLiteral("Keeping your Mac awake"));
    item->setToolTip(QStringLiteral("Keeping your Mac awake"));
    item->setIcon({large});
    item->setTitle(QStringLiteral("Stayvant"));
    ASSERT_TRUE(waitUntil([&] { return log.messages.size() >= 2; }));
    // Both expected signals are in by now; this leaves time for an unwanted third to show up.
    processEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(log.names().join(u' ').toStdString(), "NewToolTip NewIcon");

    // The host's point reaches the application as the host sent it.
    QSignalSpy activated(item.get(), &StatusNotifierItem::activated);
    QSignalSpy secondary(item.get(), &StatusNotifierItem::secondaryActivated);
    QSignalSpy context(item.get(), &StatusNotifierItem::contextMenuRequested);
    // The three methods carry the same point and differ in the signal they raise, which the spies
    // below tell apart.
    for (const char *method : {"Activate", "SecondaryActivate", "ContextMenu"}) {
        const QDBusMessage reply =
            host.call(service, itemPath, itemInterface, QString::fromLatin1(method), {1422, 17});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method << ": " << reply.errorMessage().toStdString();
    }
    // Scroll needs to be answered without an error; no spy watches for an effect.
    EXPECT_EQ(host.call(service, itemPath, itemInterface, QStringLiteral("Scroll"),
                        {120, QStringLiteral("vertical")})
                  .type(),
              QDBusMessage::ReplyMessage);
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated[0][0].toPoint(), QPoint(1422, 17));
    ASSERT_EQ(secondary.size(), 1);
    EXPECT_EQ(secondary[0][0].toPoint(), QPoint(1422, 17));
    ASSERT_EQ(context.size(), 1);

    // A watcher that restarts lists the item again.
    watcher->kill();
    watcher = std::make_unique<DBusMock>(bus, supportFile(watcherTemplate), watcherName);
    ASSERT_TRUE(watcher->isRunning()) << watcher->error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return host.listedItems(*watcher).contains(entry); })) << "registered again";
    // The count goes from 1 to 2, one answer from each watcher.
    ASSERT_TRUE(waitUntil([&] { return registered.size() == 2; })) << "the new watcher answered";
    EXPECT_FALSE(item->isRegistering());

    // A watcher that drops the item while it is here (GNOME Shell's extension, when its start of the
    // item failed) is offered it again; one that keeps dropping it within a minute means it. Watchers
    // announce the item by its service alone, "service/path", or "service@path" (GNOME's).
    const auto drop = [&](const QString &listing, const QString &announced) {
        // The first argument is the entry to take off the list, the second the form in which its
        // going is announced.
        watcher->call(QStringLiteral("/StatusNotifierWatcher"), watcherName, QStringLiteral("DropItem"),
                      {listing, announced});
    };
    const auto listed = [&] { return host.listedItems(*watcher).contains(entry); };
    // Our name with a digit added, as :1.5 and :1.50 would be. A comparison by prefix would take
    // this item for ours.
    const QString other = service + QStringLiteral("0");
    drop(other + itemPath, other + u'@' + itemPath);
    processEventsFor(std::chrono::milliseconds(300));
    EXPECT_EQ(registered.size(), 2) << "another item's drop is not ours";
    // One drop in each of the three forms, and each time the item comes back. Together they use up
    // the offers within the minute, so the drop after the loop is the fourth.
    for (const QString &announced : {service, entry, service + u'@' + itemPath}) {
        drop(entry, announced);
        ASSERT_TRUE(waitUntil(listed))
            << "offered again after a drop announced as " << announced.toStdString();
    }
    drop(entry, entry);
    // Time in which a wrong new registration would reach the list.
    processEventsFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(listed()) << "dropped a fourth time within a minute";
    EXPECT_FALSE(item->isRegistering());

    // Gone with the item, its connection closed; the next one has a name of its own.
    item.reset();
    ASSERT_TRUE(waitUntil([&] { return host.listedItems(*watcher).isEmpty(); })) << "the item left the list";
    ASSERT_TRUE(waitUntil([&] { return !monitor.state().itemListed; }));
    StatusNotifierItem next(opener(bus), QStringLiteral("stayvant"), nullptr);
    // A bus does not hand out a unique name twice, so a new connection cannot be mistaken for the
    // old one.
    EXPECT_NE(next.serviceName(), service);
    ASSERT_TRUE(
        waitUntil([&] { return host.listedItems(*watcher).contains(next.serviceName() + itemPath); }));
}

TEST(StatusNotifierItemTest, WorksWithoutABus)
{
    // A connection name that was not opened before gives a connection that is not connected, so
    // there is no bus to talk to.
    StatusNotifierItem item([] { return QDBusConnection(QStringLiteral("no bus")); },
                            QStringLiteral("stayvant"), nullptr);
    EXPECT_FALSE(item.isRegistering()) << "nowhere to register";
    item.setToolTip(QStringLiteral("Sleep is allowed"));
    QSignalSpy activated(&item, &StatusNotifierItem::activated);
    // Called directly, as no host could reach it. The signal to the application does not depend on
    // the bus.
    item.Activate(3, 4);
    EXPECT_EQ(activated.size(), 1);
}

// A layout flattened to lines "depth label-or-type properties", for comparing with a table.
void flatten(const DBusMenuLayoutItem &item, int depth, QStringList &lines)
{
    // The map is sorted by key, so the text is the same on each run, as in "1 Check
    // [toggle-state=1,toggle-type=checkmark]". The label stands in front and is left out of the
    // brackets; an item without one leaves two spaces.
    QStringList properties;
    for (auto it = item.properties.constBegin(); it != item.properties.constEnd(); ++it) {
        if (it.key() != QLatin1String("label"))
            properties.append(it.key() + u'=' + it.value().toString());
    }
    lines.append(QStringLiteral("%1 %2 [%3]")
                     .arg(depth)
                     .arg(item.properties.value(QStringLiteral("label")).toString(), properties.join(u',')));
    for (const DBusMenuLayoutItem &child : item.children)
        flatten(child, depth + 1, lines);
}

// Searches depth first and gives the first match. Minus one means not found, since 0 is the root's
// id. The label is compared as it is on the bus, with underscores as mnemonics.
int idOf(const DBusMenuLayoutItem &item, const QString &label)
{
    if (item.properties.value(QStringLiteral("label")).toString() == label)
        return item.id;
    for (const DBusMenuLayoutItem &child : item.children) {
        if (const int id = idOf(child, label); id >= 0)
            return id;
    }
    return -1;
}

TEST(DBusMenuExporterTest, ServesTheMenuAndFollowsItsChanges)
{
    PrivateBus bus(PrivateBus::Kind::session);
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    Host host(bus);

    QMenu menu;
    // Covers the change of mnemonics: Qt's "&" becomes "_", a real "_" is doubled and "&&" becomes
    // a single "&", which gives "_Open__it & more".
    QAction *open = menu.addAction(QStringLiteral("&Open_it && more"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Off"))->setEnabled(false);
    QAction *check = menu.addAction(QStringLiteral("Check"));
    check->setCheckable(true);
    check->setChecked(true);
    QMenu *more = menu.addMenu(QStringLiteral("More"));
    more->addAction(QStringLiteral("Inside"));
    QAction *hidden = menu.addAction(QStringLiteral("Hidden"));
    // The item stays in the layout and is marked as not visible, so a host can be told of its
    // return by properties alone.
    hidden->setVisible(false);
    int opened = 0;
    QObject::connect(open, &QAction::triggered, &menu, [&] { ++opened; });
    int shown = 0;
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&] { ++shown; });

    // Declared after the menu it points to, so it is destroyed before it.
    StatusNotifierItem item(opener(bus), QStringLiteral("stayvant"), &menu);
    const QString service = item.serviceName();
    // No watcher runs in this test, so readiness is judged by the item's name on the bus and not
    // by a registration.
    ASSERT_TRUE(bus.waitForName(service));
    EXPECT_EQ(host.property(service, itemInterface, QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
              menuPath);
    for (const auto &[name, value] :
         std::initializer_list<std::pair<const char *, QVariant>>{{"Version", 3u},
                                                                  {"TextDirection", QStringLiteral("ltr")},
                                                                  {"Status", QStringLiteral("normal")}}) {
        EXPECT_EQ(host.property(service, menuInterface, QString::fromLatin1(name)), value) << name;
    }

    // The defaults ask for the whole tree: parent 0 is the root, depth -1 sets no limit, and an
    // empty list of names means all properties.
    const auto layout = [&](int parent = 0, int depth = -1, const QStringList &names = {}) {
        const QDBusMessage reply =
            host.call(service, menuPath, menuInterface, QStringLiteral("GetLayout"), {parent, depth, names});
        // The revision, then one item as id, properties and children, each child wrapped in a
        // variant.
        EXPECT_EQ(reply.signature(), QStringLiteral("u(ia{sv}av)")) << reply.errorMessage().toStdString();
        return std::make_pair(reply.arguments().value(0).toUInt(),
                              demarshalled<DBusMenuLayoutItem>(reply.arguments().value(1)));
    };
    const auto [revision, root] = layout();
    QStringList lines;
    flatten(root, 0, lines);
    // Values at their default are left out, so "enabled" and "visible" appear only as false. An
    // invisible QAction also reports itself as disabled, which is why Hidden carries both.
    EXPECT_EQ(lines.join(u'\n').toStdString(), "0  [children-display=submenu]\n"
                                               "1 _Open__it & more []\n"
                                               "1  [type=separator]\n"
                                               "1 Off [enabled=false]\n"
                                               "1 Check [toggle-state=1,toggle-type=checkmark]\n"
                                               "1 More [children-display=submenu]\n"
                                               "2 Inside []\n"
                                               "1 Hidden [enabled=false,visible=false]");
    EXPECT_TRUE(layout(0, 0).second.children.isEmpty()) << "depth 0: the item alone";
    const int moreId = idOf(root, QStringLiteral("More"));
    // One level below the submenu, asked for labels alone: the first child is Inside.
    EXPECT_EQ(layout(moreId, 1, {QStringLiteral("label")}).second.children.value(0).properties,
              (QVariantMap{{QStringLiteral("label"), QStringLiteral("Inside")}}));
    const int openId = idOf(root, QStringLiteral("_Open__it & more"));
    const QDBusMessage group =
        host.call(service, menuPath, menuInterface, QStringLiteral("GetGroupProperties"),
                  {QVariant::fromValue(QList<int>{openId}),
                   QStringList{QStringLiteral("enabled"), QStringLiteral("label")}});
    const auto groupItems = demarshalled<QList<DBusMenuItemProperties>>(group.arguments().value(0));
    ASSERT_EQ(groupItems.size(), 1);
    // "enabled" was asked for as well but is at its default, so the group leaves it out.
    // GetProperty below does answer it.
    EXPECT_EQ(groupItems[0].properties.keys(), QStringList{QStringLiteral("label")});
    EXPECT_EQ(host.call(service, menuPath, menuInterface, QStringLiteral("GetProperty"),
                        {openId, QStringLiteral("enabled")})
                  .arguments()
                  .value(0)
                  .value<QDBusVariant>()
                  .variant(),
              true)
        << "a default is answered";

    // A click triggers the action; an unknown item is an error.
    const QVariant noData = QVariant::fromValue(QDBusVariant(QString()));
    EXPECT_EQ(host.call(service, menuPath, menuInterface, QStringLiteral("Event"),
                        {openId, QStringLiteral("clicked"), noData, 0u})
                  .type(),
              QDBusMessage::ReplyMessage);
    // The wait allows the action to run after the host has its answer.
    ASSERT_TRUE(waitUntil([&] { return opened == 1; })) << "clicked triggers the action";
    EXPECT_EQ(host.call(service, menuPath, menuInterface, QStringLiteral("Event"),
                        {9999, QStringLiteral("clicked"), noData, 0u})
                  .type(),
              QDBusMessage::ErrorMessage);
    EXPECT_EQ(host.call(service, menuPath, menuInterface, QStringLiteral("AboutToShow"), {0}).type(),
              QDBusMessage::ReplyMessage);
    // Checked without a wait: the menu's aboutToShow has to have run before the answer was sent.
    EXPECT_EQ(shown, 1) << "the owner may bring the menu up to date";

    // Changes reach the host: a new item as a new layout, a changed one as its properties.
    SignalLog log;
    host.listen(service, menuInterface, log);
    processEventsFor(std::chrono::milliseconds(100));
    more->addAction(QStringLiteral("Added"));
    ASSERT_TRUE(waitUntil([&] { return !log.messages.isEmpty(); }));
    EXPECT_EQ(log.messages[0].member(), QStringLiteral("LayoutUpdated"));
    // Reading the layout again must give the revision the signal announced, and one higher than
    // before, so that a host can tell old from new.
    const auto [nextRevision, grown] = layout();
    EXPECT_GT(nextRevision, revision);
    EXPECT_EQ(log.messages[0].arguments().value(0).toUInt(), nextRevision);
    EXPECT_GE(idOf(grown, QStringLiteral("Added")), 0);

    log.messages.clear();
    // Two changes in one go, before the event loop runs again, so they can be gathered into one
    // signal.
    open->setText(QStringLiteral("Opened"));
    open->setEnabled(false);
    ASSERT_TRUE(waitUntil([&] { return !log.messages.isEmpty(); }));
    processEventsFor(std::chrono::milliseconds(100));
    ASSERT_EQ(log.names().join(u' ').toStdString(), "ItemsPropertiesUpdated") << "both changes in one signal";
    const auto updated = demarshalled<QList<DBusMenuItemProperties>>(log.messages[0].arguments().value(0));
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(updated[0].id, openId);
    EXPECT_EQ(updated[0].properties.value(QStringLiteral("label")), QStringLiteral("Opened"));
    EXPECT_EQ(updated[0].properties.value(QStringLiteral("enabled")), false);

    log.messages.clear();
    open->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return !log.messages.isEmpty(); }));
    // The second argument lists, by item, the properties that went back to their default. As
    // defaults are not sent, a host is told to forget the old value.
    const auto removed = demarshalled<QList<DBusMenuItemKeys>>(log.messages[0].arguments().value(1));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_TRUE(removed[0].keys.contains(QStringLiteral("enabled"))) << "back to its default";

    // The owner refills the menu: one layout update, and the old items are unknown.
    log.messages.clear();
    // clear() deletes the actions the menu made itself, so `open` must not be used from here on;
    // what remains of it is its id.
    menu.clear();
    menu.addAction(QStringLiteral("Fresh"));
    ASSERT_TRUE(waitUntil([&] { return !log.messages.isEmpty(); }));
    processEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(log.names().join(u' ').toStdString(), "LayoutUpdated");
    lines.clear();
    flatten(layout().second, 0, lines);
    EXPECT_EQ(lines.join(u'\n').toStdString(), "0  [children-display=submenu]\n1 Fresh []");
    // The old id has to give an error and not reach Fresh, which shows that ids are not handed on
    // to new items.
    EXPECT_EQ(host.call(service, menuPath, menuInterface, QStringLiteral("Event"),
                        {openId, QStringLiteral("clicked"), noData, 0u})
                  .type(),
              QDBusMessage::ErrorMessage);

    // The text direction follows the application's, and hosts that keep it hear of the change.
    SignalLog properties;
    // The path is named because Properties is an interface of the icon's object as well.
    host.listen(service, QStringLiteral("org.freedesktop.DBus.Properties"), properties, menuPath);
    processEventsFor(std::chrono::milliseconds(100));
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    // The result is kept and asserted later, since the direction belongs to the whole application
    // and has to be put back before an assertion can leave the test.
    const bool heard = waitUntil([&] { return !properties.messages.isEmpty(); });
    const QVariant direction = host.property(service, menuInterface, QStringLiteral("TextDirection"));
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    ASSERT_TRUE(heard);
    // The change signal carries the interface name first and the changed values second, hence
    // index 1.
    EXPECT_EQ(demarshalled<QVariantMap>(properties.messages[0].arguments().value(1))
                  .value(QStringLiteral("TextDirection")),
              QStringLiteral("rtl"));
    EXPECT_EQ(direction, QStringLiteral("rtl"));
}

// A menu with an item and a submenu, served with the icon on a private bus, and a host that reads it.
class ServedMenuTest : public ::testing::Test
{
protected:
    // The members below have already filled the menu, so the item is created on a finished one.
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        item = std::make_unique<StatusNotifierItem>(opener(bus), QStringLiteral("stayvant"), &menu);
        service = item->serviceName();
        ASSERT_TRUE(bus.waitForName(service));
    }

    // The whole tree with all properties, without the revision.
    DBusMenuLayoutItem layout()
    {
        const QDBusMessage reply =
            host.call(service, menuPath, menuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        return demarshalled<DBusMenuLayoutItem>(reply.arguments().value(1));
    }

    // The order of these members matters: the host connects to the bus as it is built, and the
    // item, declared after the menu and the bus, is destroyed before them.
    PrivateBus bus{PrivateBus::Kind::session};
    Host host{bus};
    QMenu menu;
    // Added first, so it is the root's first child; the tests read it at index 0.
    QAction *state = menu.addAction(QStringLiteral("Asleep"));
    QMenu *more = menu.addMenu(QStringLiteral("More"));
    QAction *inside = more->addAction(QStringLiteral("Inside"));
    std::unique_ptr<StatusNotifierItem> item;
    QString service;
};

// A host asks to show a menu; the owner brings it up to date. The answer says whether the host must
// read the menu again, and what changed reaches it as properties when only properties changed.
TEST_F(ServedMenuTest, AboutToShowAnswersWhetherTheOwnerChangedTheMenu)
{
    // What the owner does the next time a menu is about to show. The handler swaps it for an empty
    // function as it runs, so a group that shows two menus makes the change once.
    std::function<void()> update = [] {};
    for (QMenu *shown : {&menu, more})
        QObject::connect(shown, &QMenu::aboutToShow, &menu, [&] { std::exchange(update, [] {})(); });

    const DBusMenuLayoutItem first = layout();
    const int moreId = idOf(first, QStringLiteral("More"));
    const int stateId = idOf(first, QStringLiteral("Asleep"));
    // Rules out both -1 for not found and 0 for the root.
    ASSERT_GT(moreId, 0);
    SignalLog log;
    host.listen(service, menuInterface, log);
    processEventsFor(std::chrono::milliseconds(100));

    struct Case
    {
        const char *what;
        std::function<void()> update;
        QList<int> shown; // one id: AboutToShow; more: AboutToShowGroup, with an unknown id added
        const char *signal;
        bool changed;
    };
    // The rows share one menu and build on each other: Inside is hidden in the third and shown
    // again in the last, so their order cannot be changed freely. Hiding and showing travel as
    // properties, while adding an item needs a new layout.
    for (const Case &c : std::initializer_list<Case>{
             {"nothing changed", [] {}, {0}, "", false},
             {"a text",
              [&] { state->setText(QStringLiteral("Awake")); },
              {0},
              "ItemsPropertiesUpdated",
              true},
             {"an item hidden, in the submenu shown",
              [&] { inside->setVisible(false); },
              {moreId},
              "ItemsPropertiesUpdated",
              true},
             {"an item added", [&] { more->addAction(QStringLiteral("Added")); }, {0}, "LayoutUpdated", true},
             {"a group, nothing changed", [] {}, {0, moreId}, "", false},
             {"a group, an item shown again",
              [&] { inside->setVisible(true); },
              {0, moreId},
              "ItemsPropertiesUpdated",
              true}}) {
        SCOPED_TRACE(c.what);
        log.messages.clear();
        // Set just before the call and run from aboutToShow, so the change happens while the host
        // is waiting for its answer.
        update = c.update;
        QDBusMessage reply;
        if (c.shown.size() == 1) {
            reply = host.call(service, menuPath, menuInterface, QStringLiteral("AboutToShow"), {c.shown[0]});
            EXPECT_EQ(reply.arguments().value(0), QVariant(c.changed));
        } else {
            // The unknown id does not make the call fail; it comes back in the second list. The
            // first list names the whole group after a change, even when, as in the last row, the
            // change lies in the submenu alone.
            reply = host.call(service, menuPath, menuInterface, QStringLiteral("AboutToShowGroup"),
                              {QVariant::fromValue(c.shown + QList<int>{9999})});
            EXPECT_EQ(reply.signature(), QStringLiteral("aiai"));
            EXPECT_EQ(qdbus_cast<QList<int>>(reply.arguments().value(0)), c.changed ? c.shown : QList<int>())
                << "the menus to read again";
            EXPECT_EQ(qdbus_cast<QList<int>>(reply.arguments().value(1)), QList<int>{9999});
        }
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // The answer may arrive before the signals do, and a second signal would need time to show
        // as well.
        processEventsFor(std::chrono::milliseconds(100));
        EXPECT_EQ(log.names().join(u' ').toStdString(), c.signal)
            << "told once, nothing when nothing changed";
        const DBusMenuLayoutItem now = layout();
        // A host keeps ids between calls, so neither a changed text nor an added item may renumber
        // the others.
        EXPECT_EQ(idOf(now, QStringLiteral("More")), moreId) << "the same items keep their ids";
        EXPECT_EQ(now.children.value(0).id, stateId);
    }
    EXPECT_EQ(layout().children.value(0).properties.value(QStringLiteral("label")), QStringLiteral("Awake"));
}

// Any program on the bus may send a group that names one menu many times (300,000 ids here, a
// 1.2 MB message): each menu is brought up to date once, and each id answered once.
TEST_F(ServedMenuTest, AboutToShowGroupBringsEachMenuUpToDateOnce)
{
    int menuShown = 0;
    int moreShown = 0;
    // Each run changes the text, so a menu brought up to date twice would show in the counter and
    // in the label.
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&] {
        ++menuShown;
        state->setText(QStringLiteral("Awake %1").arg(menuShown));
    });
    QObject::connect(more, &QMenu::aboutToShow, &menu, [&] { ++moreShown; });
    const int moreId = idOf(layout(), QStringLiteral("More"));
    ASSERT_GT(moreId, 0);

    QList<int> ids;
    // The three ids take turns, so the repeats of one are never next to each other and dropping
    // neighbours alone would not do.
    for (int i = 0; i < 100'000; ++i)
        ids << 0 << moreId << 9999;
    const QDBusMessage reply = host.call(service, menuPath, menuInterface, QStringLiteral("AboutToShowGroup"),
                                         {QVariant::fromValue(ids)});
    // The reply has to come within the 5000 ms that Host::call allows.
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(menuShown, 1);
    EXPECT_EQ(moreShown, 1);
    // In the order of their first appearance. The submenu is named too, although its own handler
    // changes nothing.
    EXPECT_EQ(qdbus_cast<QList<int>>(reply.arguments().value(0)), (QList<int>{0, moreId}))
        << "the menus to read again";
    EXPECT_EQ(qdbus_cast<QList<int>>(reply.arguments().value(1)), QList<int>{9999}) << "the unknown id";
}

} // namespace
} // namespace stayvant::testing

#include "StatusNotifierItemTests.moc"
