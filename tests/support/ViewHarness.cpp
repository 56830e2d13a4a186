/*
 * Puts QML views into a window, drives them with mouse clicks and captures them as images, and
 * separately collects Qt's warnings. Each way of showing a view ends in the overload that takes a
 * window over, shows it and lets events run, so lookups, clicks and screenshots act on the window
 * shown last. Warning capture works through a static list shared by the installed message handler
 * and the check.
 */
#include "tests/support/ViewHarness.h"

#include "Core/Texts/LanguageObserver.h"
#include "tests/support/EventLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtMath>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

// The module is compiled into the tests as it is into the application.
Q_IMPORT_QML_PLUGIN(Stayvant_ViewsPlugin)

namespace stayvant::testing {

namespace {

// Around a view shown by its address, as a settings pane has.
constexpr int margin = 12;

} // namespace

ViewHarness::ViewHarness() = default;

ViewHarness::~ViewHarness()
{
    // The window goes first, and the deletions it deferred are run while the factory and its
    // engine still exist.
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QQuickItem *ViewHarness::show(const QString &typeName, const QVariantMap &properties)
{
    QString error;
    m_window = m_factory.window(typeName, properties, &error);
    if (!m_window) {
        ADD_FAILURE() << "The view " << typeName.toStdString() << " could not be made: " << error.toStdString();
        return nullptr;
    }
    // The parameter is taken by value, so the window leaves the member before the overload assigns
    // it back.
    return show(std::move(m_window));
}

QQuickItem *ViewHarness::show(std::unique_ptr<QQuickWindow> window)
{
    m_window = std::move(window);
    m_window->show();
    settle();
    return m_window->contentItem()->childItems().value(0);
}

QQuickItem *ViewHarness::show(const QUrl &view, const QVariantMap &properties, int width)
{
    QQmlEngine &engine = m_factory.engine();
    // Has no owner until the root is known to be good, so the failure path deletes it by hand.
    auto *content = new QQmlComponent(&engine, view);
    QQmlComponent rootComponent(&engine);
    rootComponent.setData("import Stayvant.Views\nLocalizedRoot {}\n", QUrl());
    std::unique_ptr<QObject> made(rootComponent.createWithInitialProperties(
        {{QStringLiteral("languageState"), QVariant::fromValue(&m_factory.languageState())},
         {QStringLiteral("content"), QVariant::fromValue(content)},
         {QStringLiteral("contentProperties"), properties}}));
    auto *root = qobject_cast<QQuickItem *>(made.get());
    if (!root || !made->property("contentError").toString().isEmpty()) {
        ADD_FAILURE() << "The view " << view.toString().toStdString()
                      << " could not be made: " << rootComponent.errorString().toStdString()
                      << content->errorString().toStdString();
        delete content;
        return nullptr;
    }
    content->setParent(root);
    auto window = std::make_unique<QQuickWindow>();
    window->setColor(QGuiApplication::palette().color(QPalette::Window));
    // The visual parent only places the item in the scene; the QObject parent set next owns it,
    // which is why the unique_ptr then lets go.
    root->setParentItem(window->contentItem());
    root->setParent(window.get());
    made.release();
    root->setPosition(QPointF(margin, margin));
    root->setWidth(width);
    // The height of 300 is provisional until fitHeight() runs; a width of 400 gives a window 424
    // wide.
    window->resize(width + 2 * margin, 300);
    show(std::move(window));
    fitHeight();
    return root;
}

void ViewHarness::fitHeight()
{
    QQuickItem *root = m_window ? m_window->contentItem()->childItems().value(0) : nullptr;
    if (!root)
        return;
    root->setHeight(root->implicitHeight());
    // Rounding up keeps a fractional last row visible: an implicit height of 210.4 gives 211 + 24
    // = 235.
    m_window->resize(m_window->width(), qCeil(root->implicitHeight()) + 2 * margin);
    settle();
}

QObject *ViewHarness::find(const QString &objectName) const
{
    if (!m_window)
        return nullptr;
    return m_window->findChild<QObject *>(objectName);
}

void ViewHarness::settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Images load and windows polish on later turns of the loop.
    processEventsFor(std::chrono::milliseconds(50));
    // The second pass removes objects whose deletion was requested while the events above were
    // running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ViewHarness::click(QQuickItem *item)
{
    // On null this fails the test and returns from click() only; the calling test carries on.
    ASSERT_NE(item, nullptr);
    // Mouse events need window coordinates: an 80 by 30 item at (12, 12) in the scene is clicked
    // at (52, 27).
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    settle();
}

QImage ViewHarness::screenshot(const QString &name)
{
    if (!m_window)
        return {};
    settle();
    const QImage image = m_window->grabWindow();
    // Without the variable the path starts at the working directory, so "settings/about" becomes
    // ./screenshots/settings/about.png.
    const QString path = qEnvironmentVariable("STAYVANT_BINARY_DIR", QStringLiteral(".")) + QStringLiteral("/screenshots/") + name + QStringLiteral(".png");
    // A name may hold folders of its own.
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return image;
}

QtWarnings::QtWarnings()
    : m_previous(qInstallMessageHandler(&QtWarnings::record))
{
    // The list outlives each instance, so messages left from an earlier one are dropped here.
    seen().clear();
}

QtWarnings::~QtWarnings()
{
    qInstallMessageHandler(m_previous);
}

QStringList &QtWarnings::seen()
{
    // Static because Qt's message handler is a plain function pointer and carries no object to
    // store into.
    static QStringList messages;
    return messages;
}

void QtWarnings::expectNone()
{
    EXPECT_TRUE(seen().isEmpty()) << seen().join(QLatin1Char('\n')).toStdString();
    seen().clear();
}

void QtWarnings::record(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // The offscreen platform cannot pass a window's fixed size on; a real one can.
    if (type != QtDebugMsg && type != QtInfoMsg && !message.startsWith(QLatin1String("This plugin does not support")))
        seen().push_back(message);
}

} // namespace stayvant::testing
