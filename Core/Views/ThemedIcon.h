#pragma once

#include <QIcon>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqml.h>

namespace stayvant {

// An icon of the desktop: a name looked up in the icon theme, or an absolute file path, as desktop
// entries give them. `isNull` tells when there is none, so the view can show something else.
class ThemedIcon : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(bool isNull READ isNull NOTIFY nameChanged)

public:
    explicit ThemedIcon(QQuickItem *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    qreal size() const { return m_size; }
    void setSize(qreal size);
    bool isNull() const { return m_icon.isNull(); }

    // The icon a desktop entry's Icon value names; null when there is no such icon.
    static QIcon lookUp(const QString &name);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void nameChanged();
    void sizeChanged();

private:
    QString m_name;
    QIcon m_icon;
    qreal m_size = 16;
};

} // namespace stayvant
