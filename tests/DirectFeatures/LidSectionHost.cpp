// LidSectionHost
//
// Shows the lid-closed settings section in a real window, over a mode whose helper is a stand-in
// that would serve it, and with the real warning before switching on. Prints "shown LidClosedSection"
// once the window is on screen, and "enabled" or "disabled" whenever the switch's setting changes;
// exits 0 when the window is closed.

#include "Core/Texts/AppLanguage.h"
#include "Core/Views/ViewFactory.h"
#include "DirectFeatures/LidClosedMode.h"
#include "DirectFeatures/LidClosedPresenter.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <memory>
#include <utility>

Q_IMPORT_QML_PLUGIN(Stayvant_ViewsPlugin)

using namespace stayvant;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    AppLanguage::select("en");

    InMemoryUserDefaults defaults;
    LidClosedServices services;
    services.defaults = &defaults;
    services.client = std::make_unique<FakeLidHelperClient>();
    services.registration = std::make_unique<FakeLidHelperRegistration>();
    services.thermal = std::make_unique<FakeThermalZones>();
    services.powerSource = [] { return PowerSourceState::adapter; };
    LidClosedMode mode(std::move(services));
    LidClosedPresenter presenter(mode);
    QObject::connect(&mode, &LidClosedMode::isEnabledChanged, &mode, [&mode] {
        std::puts(mode.isEnabled() ? "enabled" : "disabled");
        std::fflush(stdout);
    });

    ViewFactory factory;
    QQmlComponent component(&factory.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Stayvant/Direct/LidClosedSection.qml")));
    std::unique_ptr<QObject> made(component.createWithInitialProperties(
        {{QStringLiteral("presenter"), QVariant::fromValue<QObject *>(&presenter)}}));
    auto *section = qobject_cast<QQuickItem *>(made.get());
    if (!section) {
        std::fprintf(stderr, "LidClosedSection cannot be shown: %s\n", qPrintable(component.errorString()));
        return 2;
    }
    QQuickWindow window;
    window.setTitle(QStringLiteral("LidClosedSection"));
    window.setColor(QGuiApplication::palette().color(QPalette::Window));
    section->setParentItem(window.contentItem());
    made.release()->setParent(&window);
    section->setPosition({16, 16});
    section->setWidth(460);
    window.resize(492, 200);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [] {
        static bool told = false;
        if (!std::exchange(told, true)) {
            std::puts("shown LidClosedSection");
            std::fflush(stdout);
        }
    });
    window.show();
    return QApplication::exec();
}
