#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

namespace stayvant {

// The About tab's version line, from the version and build this program was configured with, and
// the developer's page. Main thread.
class AboutPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QString developerPage READ developerPage CONSTANT)

public:
    explicit AboutPresenter(QObject *parent = nullptr);

    static QString versionLine();
    static QString developerPage();
    // In the desktop's browser.
    Q_INVOKABLE static void openDeveloperPage();
};

} // namespace stayvant
