#include "Core/Views/ViewFactory.h"

#include "Core/Texts/LanguageObserver.h"
#include "Core/Views/QuickAccessibility.h"
#include "Core/Views/WaylandGlobals.h"
#include "Platform/WindowFocus.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <malloc.h>

namespace stayvant {

namespace {

QString errorText(const QQmlComponent &component)
{
    QStringList lines;
    for (const QQmlError &error : component.errors())
        lines << error.toString();
    return lines.join(QLatin1Char('\n'));
}

} // namespace

ViewFactory::ViewFactory(QObject *parent)
    : QObject(parent)
{
}

ViewFactory::~ViewFactory() = default;

LocalizedRoot &ViewFactory::languageState()
{
    if (!m_languageState)
        m_languageState = std::make_unique<LocalizedRoot>(LanguageObserver::shared());
    return *m_languageState;
}

QQmlEngine &ViewFactory::engine()
{
    if (m_engine)
        return *m_engine;
    // The style, the renderer and the views' accessibility are chosen once per process, before the
    // first engine loads the controls and before the first window. The software scene graph unless
    // the user asked for another: these views gain nothing from a GPU, and an OpenGL context costs
    // about 90 MB.
    static const bool styled = [] {
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        const bool software =
            qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND");
        if (software)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        installQuickAccessibility();
        // A click on the window beneath a sheet leaves the keyboard with the sheet.
        ModalFocus::install();
        // Qt's Wayland plugin loads the OpenGL driver with its first window only to ask whether it
        // may draw window frames (about 50 MB, and 80 ms before that window shows), a driver the
        // software scene graph never uses. A compositor that decorates windows itself needs no
        // frames of Qt's.
        if (software && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))
            && !qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION")
            && WaylandGlobals::offers(WaylandGlobals::socketPath(), "zxdg_decoration_manager_v1"))
            qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
        return true;
    }();
    Q_UNUSED(styled);
    m_engine = std::make_unique<QQmlEngine>();
    // The module is compiled in, as a static plugin, with its files in the resources.
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));

    // Native menus and dialogs take their direction from the application.
    LocalizedRoot &state = languageState();
    QGuiApplication::setLayoutDirection(state.layoutDirection());
    connect(&state, &LocalizedRoot::changed, this,
            [&state] { QGuiApplication::setLayoutDirection(state.layoutDirection()); });
    return *m_engine;
}

std::unique_ptr<QObject> ViewFactory::create(QQmlComponent &component, const QVariantMap &properties,
                                             QString *error)
{
    std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
    if (!object || component.isError()) {
        if (error)
            *error = errorText(component);
        return nullptr;
    }
    return object;
}

std::unique_ptr<QObject> ViewFactory::make(const QString &typeName, const QVariantMap &properties,
                                           QString *error)
{
    QQmlEngine &qml = engine();
    // Qt 6.4 cannot load a type by module and name, but a one-line document can.
    auto content = std::make_unique<QQmlComponent>(&qml);
    content->setData(QStringLiteral("import %1\n%2 {}\n").arg(QLatin1String(moduleURI), typeName).toUtf8(),
                     QUrl());
    if (content->isError()) {
        if (error)
            *error = errorText(*content);
        return nullptr;
    }
    QQmlComponent root(&qml);
    root.setData(QStringLiteral("import %1\nLocalizedRoot {}\n").arg(QLatin1String(moduleURI)).toUtf8(), QUrl());
    std::unique_ptr<QObject> view = create(root,
                                           {{QStringLiteral("languageState"), QVariant::fromValue(&languageState())},
                                            {QStringLiteral("content"), QVariant::fromValue(content.get())},
                                            {QStringLiteral("contentProperties"), properties}},
                                           error);
    if (!view)
        return nullptr;
    content.release()->setParent(view.get());
    connect(view.get(), &QObject::destroyed, this, &ViewFactory::releaseMemoryLater);
    const QVariant built = view->property("contentError");
    if (!built.toString().isEmpty()) {
        if (error)
            *error = built.toString();
        return nullptr;
    }
    return view;
}

void ViewFactory::releaseMemoryLater()
{
    if (m_releaseQueued)
        return;
    m_releaseQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_releaseQueued = false;
        if (m_engine)
            m_engine->collectGarbage();
        ::malloc_trim(0);
    });
}

std::unique_ptr<QQuickWindow> ViewFactory::window(const QString &typeName, const QVariantMap &properties,
                                                  QString *error)
{
    std::unique_ptr<QObject> view = make(typeName, properties, error);
    auto *item = qobject_cast<QQuickItem *>(view.get());
    if (!item)
        return nullptr;
    auto window = std::make_unique<QQuickWindow>();
    window->setTitle(typeName);
    window->setColor(QGuiApplication::palette().color(QPalette::Window));
    item->setParentItem(window->contentItem());
    item->setParent(window.get());
    view.release();
    window->resize(qMax(1, qCeil(item->implicitWidth())), qMax(1, qCeil(item->implicitHeight())));
    const auto fill = [window = window.get(), item] {
        item->setSize(window->contentItem()->size());
    };
    connect(window->contentItem(), &QQuickItem::widthChanged, item, fill);
    connect(window->contentItem(), &QQuickItem::heightChanged, item, fill);
    fill();
    return window;
}

} // namespace stayvant
