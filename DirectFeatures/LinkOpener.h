#pragma once

#include <QObject>
#include <QString>

namespace stayvant {

// Opens web addresses for the views, in the desktop's browser.
class LinkOpener : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE void open(const QString &url) const;
};

} // namespace stayvant
