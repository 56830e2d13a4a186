#pragma once

#include "Core/Views/ViewFactory.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtGlobal>

#include <memory>

namespace stayvant::testing {

// Shows one view of the module on the offscreen platform, as the application would make it (inside
// the localized root), for tests that find its items by object name, act on them and take
// screenshots. The test supplies the view's required properties: its models and doubles.
class ViewHarness
{
public:
    ViewHarness();
    ~ViewHarness();

    // Makes and shows the view; a view that cannot be made fails the test with QML's reasons and
    // gives null.
    QQuickItem *show(const QString &typeName, const QVariantMap &properties = {});
    // Takes and shows a window the test made (a view from outside the module); gives its first item.
    QQuickItem *show(std::unique_ptr<QQuickWindow> window);
    // A view loaded by its address (an edition's view) inside a localized root `width` wide, in a
    // window of its own grown to the view's height; gives the root.
    QQuickItem *show(const QUrl &view, const QVariantMap &properties, int width);
    // Grows or shrinks the window to the height its first item asks for now.
    void fitHeight();
    QQuickWindow *window() const { return m_window.get(); }
    ViewFactory &factory() { return m_factory; }

    // The object of that name in the window (items, and objects they hold), or null.
    QObject *find(const QString &objectName) const;
    QQuickItem *item(const QString &objectName) const { return qobject_cast<QQuickItem *>(find(objectName)); }

    // Lets deferred deletions, layout and image loading finish.
    void settle();
    void click(QQuickItem *item);
    // Renders the window and writes <build>/screenshots/<name>.png.
    QImage screenshot(const QString &name);

private:
    ViewFactory m_factory;
    std::unique_ptr<QQuickWindow> m_window;
};

// Every warning Qt or QML prints while it lives, for tests in which a view that warns (a binding that
// fails, a layout that never settles) fails. One at a time.
class QtWarnings
{
public:
    QtWarnings();
    ~QtWarnings();
    QtWarnings(const QtWarnings &) = delete;
    QtWarnings &operator=(const QtWarnings &) = delete;

    static QStringList &seen();
    // Fails the test with the warnings seen so far, then forgets them.
    static void expectNone();

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QtMessageHandler m_previous = nullptr;
};

} // namespace stayvant::testing
