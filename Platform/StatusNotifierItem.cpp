/*
 * Offers a tray icon to the desktop over D-Bus and keeps it offered. Construction exports the menu
 * and the item, subscribes to the watcher's comings and its drops, and then sends the first
 * registration; a watcher that appears or drops the item leads back to the same call. Setters
 * store a value and announce it only when it changed, leaving hosts to read it back as a property.
 * Clicks travel the other way, from exported slots to ordinary Qt signals.
 */
#include "Platform/StatusNotifierItem.h"

#include "Platform/DBusMenuExporter.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QtEndian>

namespace stayvant {

namespace {

constexpr char watcherPath[] = "/StatusNotifierWatcher";
// A watcher that drops the item this often within a minute means it: it is not offered again.
constexpr int offersAfterDrops = 3;
constexpr qint64 dropWindowMilliseconds = 60'000;

} // namespace

// Four bytes per pixel, rows packed without gaps: a 22 by 22 image gives 22 * 22 * 4 = 1936 bytes.
// A null image gives 0 by 0 and no bytes.
IconPixmap IconPixmap::from(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    IconPixmap pixmap{argb.width(), argb.height(),
                      QByteArray(qsizetype(argb.width()) * argb.height() * 4, '\0')};
    auto *out = reinterpret_cast<uchar *>(pixmap.bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        // Each pixel is written highest byte first whatever the machine's own order: 0x80FF0000, a
        // half-transparent red, goes out as 80 FF 00 00.
        for (int x = 0; x < argb.width(); ++x, out += 4)
            qToBigEndian<quint32>(line[x], out);
    }
    return pixmap;
}

// The order of the fields makes the D-Bus signature, so it has to stay in step with the reading
// operator and with what hosts expect.
QDBusArgument &operator<<(QDBusArgument &argument, const IconPixmap &pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, IconPixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const ToolTip &toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ToolTip &toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.description;
    argument.endStructure();
    return argument;
}

StatusNotifierItem::StatusNotifierItem(const BusOpener &openBus, QString id, QMenu *menu, QObject *parent)
    : QObject(parent)
    , m_bus(openBus())
    , m_id(std::move(id))
{
    registerTypes();
    // Without a bus nothing is served or asked, and isRegistering() stays false; the setters still
    // work, but no host hears them.
    if (!m_bus.isConnected())
        return;
    // Served before the item is registered: a host asks as soon as it hears of it.
    if (menu) {
        m_menu = new DBusMenuExporter(menu, this);
        m_menuServed = m_bus.registerObject(QString::fromLatin1(menuObjectPath), m_menu,
                                            QDBusConnection::ExportScriptableContents);
        if (qGuiApp)
            connect(qGuiApp, &QGuiApplication::layoutDirectionChanged, this,
                    &StatusNotifierItem::textDirectionChanged);
    }
    // Of the slots and signals, only those marked Q_SCRIPTABLE go on the bus, so activated() and
    // registrationFinished() stay inside the process.
    m_served = m_bus.registerObject(QString::fromLatin1(objectPath), this,
                                    QDBusConnection::ExportScriptableContents);

    m_watcher = new QDBusServiceWatcher(QString::fromLatin1(watcherName), m_bus,
                                        QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this,
            &StatusNotifierItem::registerWithWatcher);
    // A watcher may drop an item whose start it got wrong (GNOME Shell's extension, when its reads
    // of the item's properties race each other); offered again, it shows.
    m_bus.connect(QString::fromLatin1(watcherName), QString::fromLatin1(watcherPath),
                  QString::fromLatin1(watcherName), QStringLiteral("StatusNotifierItemUnregistered"), this,
                  SLOT(itemUnregistered(QString)));
    // Last, with both subscriptions in place, so that a watcher starting or dropping the item from
    // here on is noticed.
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (m_bus.isConnected()) {
        if (m_served)
            m_bus.unregisterObject(QString::fromLatin1(objectPath));
        if (m_menuServed)
            m_bus.unregisterObject(QString::fromLatin1(menuObjectPath));
    }
    // Closed once the last of our handles on it goes, by the end of this destructor: the unique
    // name loses its owner, and every host drops the item.
    QDBusConnection::disconnectFromBus(m_bus.name());
}

void StatusNotifierItem::registerTypes()
{
    // The element type is registered as well as the list, because QtDBus needs its signature to
    // write an array, even an empty one.
    qDBusRegisterMetaType<IconPixmap>();
    qDBusRegisterMetaType<IconPixmapList>();
    qDBusRegisterMetaType<ToolTip>();
    DBusMenuExporter::registerTypes();
}

// Images are converted before they are compared, so the same pixels in another QImage format send
// no signal.
void StatusNotifierItem::setIcon(const QList<QImage> &images)
{
    IconPixmapList pixmaps;
    for (const QImage &image : images)
        pixmaps.append(IconPixmap::from(image));
    // Given both ends, std::equal also compares the lengths: one size more or less counts as a
    // change.
    const bool same = std::equal(pixmaps.begin(), pixmaps.end(), m_pixmaps.begin(), m_pixmaps.end(),
                                 [](const IconPixmap &a, const IconPixmap &b) {
                                     return a.width == b.width && a.height == b.height && a.bytes == b.bytes;
                                 });
    if (same)
        return;
    // Stored before the signal, so whoever reads the property on hearing it gets the new images.
    m_pixmaps = std::move(pixmaps);
    Q_EMIT NewIcon();
}

void StatusNotifierItem::setToolTip(const QString &text)
{
    if (text == m_toolTip)
        return;
    m_toolTip = text;
    Q_EMIT NewToolTip();
}

void StatusNotifierItem::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT NewTitle();
}

// QtDBus exports a slot under its C++ name, so renaming this or its neighbours would break the
// calls of hosts.
void StatusNotifierItem::Activate(int x, int y)
{
    Q_EMIT activated(QPoint(x, y));
}

void StatusNotifierItem::SecondaryActivate(int x, int y)
{
    Q_EMIT secondaryActivated(QPoint(x, y));
}

void StatusNotifierItem::ContextMenu(int x, int y)
{
    Q_EMIT contextMenuRequested(QPoint(x, y));
}

// Scrolling does nothing here, but the method exists so that a host's call does not fail as
// unknown.
void StatusNotifierItem::Scroll(int, const QString &) {}

// An empty string is no valid object path, so an item without a menu needs a placeholder.
QDBusObjectPath StatusNotifierItem::menuPath() const
{
    return QDBusObjectPath(m_menu ? QString::fromLatin1(menuObjectPath) : QStringLiteral("/NO_DBUSMENU"));
}

// Connected only when there is a menu, which is why m_menu is used unchecked.
void StatusNotifierItem::textDirectionChanged()
{
    QDBusMessage changed = QDBusMessage::createSignal(QString::fromLatin1(menuObjectPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("PropertiesChanged"));
    // The standard arguments: the interface, the changed properties with their new values, and the
    // names of those invalidated without a value, here none.
    changed << QString::fromLatin1(DBusMenuExporter::interfaceName)
            << QVariantMap{{QStringLiteral("TextDirection"), m_menu->textDirection()}} << QStringList();
    m_bus.send(changed);
}

void StatusNotifierItem::registerWithWatcher()
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(watcherName), QString::fromLatin1(watcherPath), QString::fromLatin1(watcherName),
        QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName();
    // No watcher yet: it is asked again when one appears.
    ++m_registrations;
    auto *registration = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // An error reply finishes the call too, so a missing watcher still brings the count down.
    connect(registration, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        registrationAnswered();
    });
}

void StatusNotifierItem::itemUnregistered(const QString &item)
{
    if (!m_bus.isConnected() || itemService(item) != serviceName())
        return;
    // The window runs from its first drop and does not slide. Drops at 0, 10 and 20 seconds are
    // each answered with a new offer; a fourth at 30 makes m_drops 4 and is ignored. One after 61
    // seconds would start again at 1. A watcher that newly appears is asked regardless of this
    // count.
    if (!m_firstDrop.isValid() || m_firstDrop.hasExpired(dropWindowMilliseconds)) {
        m_firstDrop.start();
        m_drops = 0;
    }
    if (++m_drops <= offersAfterDrops)
        registerWithWatcher();
}

// Calls can overlap: if a watcher appears while the first call is unanswered, the count is 2, and
// only the second answer emits the signal.
void StatusNotifierItem::registrationAnswered()
{
    if (--m_registrations == 0)
        Q_EMIT registrationFinished();
}

} // namespace stayvant
