#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QQuickItem;
class QQuickWindow;
class QScreen;

namespace stayvant {

class UserDefaults;
class ViewFactory;

// One of the coordinator's windows: a titled window with close and minimise buttons, not resizable,
// whose size follows its content; the height is capped so the window stays inside the available
// area of its screen, and taller content scrolls. Its position is saved when it closes and taken
// again when it is made anew. Kept when closed: its owner lets it go. Main thread only.
class ManagedWindow : public QObject
{
    Q_OBJECT

public:
    // The settings key of a window's saved frame: "x y width height" in logical pixels.
    static QString frameKey(const QString &autosaveName);
    static std::optional<QRect> parseFrame(const QString &stored);

    // The view `typeName` of the module with `properties`; when it cannot be made, `fallbackType`
    // (without properties) stands in. Null when neither can be made.
    static std::unique_ptr<ManagedWindow> make(ViewFactory &views, const QString &typeName,
                                               const QVariantMap &properties, const QString &fallbackType,
                                               const QString &autosaveName, UserDefaults &defaults);
    ~ManagedWindow() override;

    QQuickWindow &window() const { return *m_window; }
    QString autosaveName() const { return m_autosaveName; }
    // Shown and not minimised.
    bool isVisibleToUser() const;
    // The content's height cap now held.
    double maxContentHeight() const { return m_maxContentHeight; }
    // The content's own height, scrolled or not.
    double contentHeight() const;

    void setTitle(const QString &title);
    // Shows it (restored from minimised), raised and activated; then fits it to its screen.
    void show();
    // Shows it minimised, where only the taskbar lists it.
    void showMinimized();
    void close();
    // Writes the frame under the autosave name.
    void saveFrame();
    // Recomputes the cap for the window's screen, then moves the frame into the available area.
    void fit();

    // Runs for Ctrl+, in the window.
    std::function<void()> onSettingsShortcut;
    // Asked when the user closes the window: true minimises it instead.
    std::function<bool()> keepsMinimizedOnClose;

Q_SIGNALS:
    // The window was closed by the user or by `close`; it still exists.
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ManagedWindow(std::unique_ptr<QQuickWindow> window, QQuickItem *fitted, QString autosaveName,
                  UserDefaults &defaults);
    void followScreens();
    void queueSize();
    void applySize();
    void clampFrame();
    void placeInitially();
    double chrome() const;
    QScreen *currentScreen() const;

    std::unique_ptr<QQuickWindow> m_window;
    QPointer<QQuickItem> m_fitted;
    QString m_autosaveName;
    UserDefaults &m_defaults;
    double m_maxContentHeight;
    bool m_sizeQueued = false;
    bool m_mapPending = false;
    // Placed from a saved frame: until the window manager has framed it, it is also kept inside
    // sideways (the saved place was measured without today's frame).
    bool m_restored = false;
};

} // namespace stayvant
