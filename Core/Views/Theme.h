#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqml.h>

namespace stayvant {

// The look the views share: the text styles of the design, scaled from the desktop's font so that
// body text is the desktop's own size, and the few colours the views name. Sizes are logical pixels.
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QFont largeTitle READ largeTitle NOTIFY changed)
    Q_PROPERTY(QFont title2 READ title2 NOTIFY changed)
    Q_PROPERTY(QFont title3 READ title3 NOTIFY changed)
    Q_PROPERTY(QFont headline READ headline NOTIFY changed)
    Q_PROPERTY(QFont body READ body NOTIFY changed)
    Q_PROPERTY(QFont callout READ callout NOTIFY changed)
    Q_PROPERTY(QFont subheadline READ subheadline NOTIFY changed)
    Q_PROPERTY(QFont footnote READ footnote NOTIFY changed)
    Q_PROPERTY(QFont caption READ caption NOTIFY changed)
    Q_PROPERTY(QFont monospacedCaption READ monospacedCaption NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor quaternaryFill READ quaternaryFill NOTIFY changed)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor pink READ pink CONSTANT)
    Q_PROPERTY(QColor warningFill READ warningFill CONSTANT)

public:
    // The design's text styles; body is the desktop font's size.
    enum class Style { largeTitle, title2, title3, headline, body, callout, subheadline, footnote, caption };

    explicit Theme(QObject *parent = nullptr);

    // The style made from a desktop font: same family, its size scaled, headline bold.
    static QFont font(Style style, const QFont &desktop);
    // The style in the fixed-pitch family.
    static QFont monospaced(Style style, const QFont &desktop);

    QFont largeTitle() const { return font(Style::largeTitle); }
    QFont title2() const { return font(Style::title2); }
    QFont title3() const { return font(Style::title3); }
    QFont headline() const { return font(Style::headline); }
    QFont body() const { return font(Style::body); }
    QFont callout() const { return font(Style::callout); }
    QFont subheadline() const { return font(Style::subheadline); }
    QFont footnote() const { return font(Style::footnote); }
    QFont caption() const { return font(Style::caption); }
    QFont monospacedCaption() const;

    QColor accent() const;
    QColor primary() const;
    QColor secondary() const;
    // The text colour at 8 %: the faintest fill, behind framed sections.
    QColor quaternaryFill() const;
    static QColor orange() { return QColor(0xE8, 0x82, 0x0C); }
    static QColor green() { return QColor(0x2E, 0xA0, 0x43); }
    static QColor pink() { return QColor(0xE0, 0x45, 0x7B); }
    // Orange at 12 %: behind warnings.
    static QColor warningFill();

Q_SIGNALS:
    void changed();

protected:
    // The desktop's font and colours can change while the application runs.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QFont font(Style style) const;
};

} // namespace stayvant
