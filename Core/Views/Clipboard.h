#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

namespace stayvant {

// The desktop clipboard for QML. Main thread.
class Clipboard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Clipboard(QObject *parent = nullptr);

    // Replaces everything the clipboard held, in every format, with this plain text.
    Q_INVOKABLE static void setText(const QString &text);
};

} // namespace stayvant
