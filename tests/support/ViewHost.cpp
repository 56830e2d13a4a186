// ViewHost <TypeName> [name=value ...]
//
// Shows one view of the module Stayvant.Views in a real window, as the application makes its views
// (inside the localized root), for tests that drive it on a real display. The window's title is the
// type name; each name=value argument sets a text property of the view (a required one included).
// Settings are read and written where the application keeps them, under $HOME (tests give it a
// temporary one), so a language chosen in the view is stored as the application stores it.
// Prints "shown <TypeName>" once the window is on screen; exits 0 when the window is closed, 2 when
// the arguments are wrong or the view cannot be made (the reason on standard error).

#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/SystemLocale.h"
#include "Core/Views/ViewFactory.h"
#include "Platform/FileUserDefaults.h"

#include <QApplication>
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
    QApplication::setApplicationName(QStringLiteral("Stayvant"));
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    if (arguments.isEmpty()) {
        std::fputs("usage: ViewHost <TypeName> [name=value ...]\n", stderr);
        return 2;
    }
    const QString typeName = arguments.takeFirst();
    QVariantMap properties;
    for (const QString &argument : arguments) {
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            std::fprintf(stderr, "not a name=value argument: %s\n", qPrintable(argument));
            return 2;
        }
        properties.insert(argument.left(equals), argument.mid(equals + 1));
    }

    std::unique_ptr<UserDefaults> defaults;
    if (auto path = FileUserDefaults::defaultPath())
        defaults = std::make_unique<FileUserDefaults>(*path);
    else
        defaults = std::make_unique<InMemoryUserDefaults>();
    const QtSystemLocale systemLocale;
    AppLanguage::configure(*defaults, systemLocale);

    ViewFactory factory;
    QString error;
    std::unique_ptr<QQuickWindow> window = factory.window(typeName, properties, &error);
    if (!window) {
        std::fprintf(stderr, "%s cannot be shown: %s\n", qPrintable(typeName), qPrintable(error));
        return 2;
    }
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&typeName] {
        static bool told = false;
        if (!std::exchange(told, true)) {
            std::printf("shown %s\n", qPrintable(typeName));
            std::fflush(stdout);
        }
    });
    window->show();
    return QApplication::exec();
}
