#pragma once

#include "Platform/TrayHostMonitor.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

class QDBusServiceWatcher;
class QMenu;

namespace stayvant {

class DBusMenuExporter;

// One image of an icon: (iiay), its pixels ARGB32 in network byte order.
struct IconPixmap
{
    int width = 0;
    int height = 0;
    QByteArray bytes;

    // The image's pixels, straight (not premultiplied) alpha.
    static IconPixmap from(const QImage &image);
};
using IconPixmapList = QList<IconPixmap>;

// A tooltip: (sa(iiay)ss), an icon name, its images, a title and a description.
struct ToolTip
{
    QString iconName;
    IconPixmapList pixmaps;
    QString title;
    QString description;
};

QDBusArgument &operator<<(QDBusArgument &argument, const IconPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &argument, IconPixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &argument, const ToolTip &toolTip);
const QDBusArgument &operator>>(const QDBusArgument &argument, ToolTip &toolTip);

// The application's tray icon on the session bus: org.kde.StatusNotifierItem at /StatusNotifierItem
// with its menu exported at /MenuBar, on a connection of its own that it closes when it goes, so
// that every tray host drops the icon then. Registers that connection's unique name with the host's
// watcher at once, again whenever a watcher appears, and again when a watcher drops it while it is
// still here (a few times a minute at most). A unique name, not a well-known one: GNOME Shell's
// extension watches a well-known name on its own, and that watch can race its first reads of the
// item and leave the icon without its menu. No call waits for an answer. Main thread only.
class StatusNotifierItem final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ emptyString)
    Q_PROPERTY(QString IconName READ emptyString)
    Q_PROPERTY(QList<stayvant::IconPixmap> IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyString)
    Q_PROPERTY(QList<stayvant::IconPixmap> OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyString)
    Q_PROPERTY(QList<stayvant::IconPixmap> AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyString)
    Q_PROPERTY(stayvant::ToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menuPath)

public:
    static constexpr char interfaceName[] = "org.kde.StatusNotifierItem";
    static constexpr char objectPath[] = "/StatusNotifierItem";
    static constexpr char menuObjectPath[] = "/MenuBar";
    static constexpr char watcherName[] = "org.kde.StatusNotifierWatcher";

    // Served on a connection `openBus` opens, with the id `id` (the application's name for the host)
    // and `menu` (which outlives the item) as its menu.
    StatusNotifierItem(const BusOpener &openBus, QString id, QMenu *menu, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // The bus name the item is registered under: its connection's unique name.
    QString serviceName() const { return m_bus.baseService(); }
    // Whether a registration is on its way: from the start until the watcher has answered, and
    // again while a watcher that appeared is asked. Meanwhile the watcher's list of items tells
    // nothing yet of this one.
    bool isRegistering() const { return m_registrations > 0; }

    void setIcon(const QList<QImage> &images);
    void setToolTip(const QString &text);
    void setTitle(const QString &title);

    static void registerTypes();

public Q_SLOTS:
    Q_SCRIPTABLE void Activate(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString &orientation);

Q_SIGNALS:
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString &status);

    // The watcher answered the registrations on their way, either way, or none will be made.
    void registrationFinished();

    // The host's point, in its coordinates (screen coordinates or, for some hosts, the icon's).
    void activated(QPoint point);
    void secondaryActivated(QPoint point);
    void contextMenuRequested(QPoint point);

private Q_SLOTS:
    // The watcher's StatusNotifierItemUnregistered: an item left its list.
    void itemUnregistered(const QString &item);

private:
    QString category() const { return QStringLiteral("ApplicationStatus"); }
    const QString &id() const { return m_id; }
    const QString &title() const { return m_title; }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString emptyString() const { return {}; }
    const IconPixmapList &iconPixmap() const { return m_pixmaps; }
    IconPixmapList noPixmaps() const { return {}; }
    ToolTip toolTip() const { return ToolTip{{}, {}, m_toolTip, {}}; }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menuPath() const;

    // Hosts that keep the menu's text direction hear of its change.
    void textDirectionChanged();
    void registerWithWatcher();
    // One of the calls counted in m_registrations was answered.
    void registrationAnswered();

    QDBusConnection m_bus;
    QString m_id;
    QString m_title;
    QString m_toolTip;
    IconPixmapList m_pixmaps;
    DBusMenuExporter *m_menu = nullptr;
    QDBusServiceWatcher *m_watcher = nullptr;
    // The registration calls not answered yet.
    int m_registrations = 0;
    // The drops of this item, while it was here, within a minute of the first of them.
    int m_drops = 0;
    QElapsedTimer m_firstDrop;
    // Whether our objects hold their paths, which are then ours to let go.
    bool m_served = false;
    bool m_menuServed = false;
};

} // namespace stayvant

Q_DECLARE_METATYPE(stayvant::IconPixmap)
Q_DECLARE_METATYPE(stayvant::ToolTip)
