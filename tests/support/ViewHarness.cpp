#include "tests/support/ViewHarness.h"

#include "tests/support/EventLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

// The module is compiled into the tests as it is into the application.
Q_IMPORT_QML_PLUGIN(Stayvant_ViewsPlugin)

namespace stayvant::testing {

ViewHarness::ViewHarness() = default;

ViewHarness::~ViewHarness()
{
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
    return show(std::move(m_window));
}

QQuickItem *ViewHarness::show(std::unique_ptr<QQuickWindow> window)
{
    m_window = std::move(window);
    m_window->show();
    settle();
    return m_window->contentItem()->childItems().value(0);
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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ViewHarness::click(QQuickItem *item)
{
    ASSERT_NE(item, nullptr);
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
    const QString path = qEnvironmentVariable("STAYVANT_BINARY_DIR", QStringLiteral(".")) + QStringLiteral("/screenshots/") + name + QStringLiteral(".png");
    // A name may hold folders of its own.
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return image;
}

QtWarnings::QtWarnings()
    : m_previous(qInstallMessageHandler(&QtWarnings::record))
{
    seen().clear();
}

QtWarnings::~QtWarnings()
{
    qInstallMessageHandler(m_previous);
}

QStringList &QtWarnings::seen()
{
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
