#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <vector>

namespace stayvant {

// What the language picker offers: the automatic row (the system's language, by its own name),
// a separator, then every supported language by its own name; and the choice. Main thread.
class LanguageChoices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The chosen code; empty while the system's language is followed.
    Q_PROPERTY(QString selection READ selection NOTIFY changed)
    // The title of the chosen row, for the button that opens the menu.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // Each row as {code, key, title, separator}; the automatic row's code is empty.
    Q_PROPERTY(QVariantList rows READ rowMaps NOTIFY changed)

public:
    struct Row
    {
        QString code;
        QString title;
        bool separator = false;
        friend bool operator==(const Row &, const Row &) = default;
    };

    explicit LanguageChoices(QObject *parent = nullptr);

    // In the interface language in force.
    static std::vector<Row> rows();
    static QString selection();
    static QString title();

    // Empty: follow the system. Choosing what is chosen already changes nothing.
    Q_INVOKABLE static void choose(const QString &code);

Q_SIGNALS:
    void changed();

private:
    static QVariantList rowMaps();
};

} // namespace stayvant
