#pragma once

#include <QObject>
#include <QString>

namespace stayvant {

class LidClosedMode;

// What the lid-closed settings section shows of the mode, and the two things it asks of it.
// Texts are built in the interface language when read. Main thread only.
class LidClosedPresenter final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool showsApproval READ showsApproval NOTIFY changed)

public:
    explicit LidClosedPresenter(LidClosedMode &mode, QObject *parent = nullptr);

    bool enabled() const;
    QString statusText() const;
    // The button that asks for an administrator's authorization.
    bool showsApproval() const;

    // Switching on shows the warning first; the switch then shows what the mode decided.
    Q_INVOKABLE void setEnabled(bool enabled);
    Q_INVOKABLE void approve();

Q_SIGNALS:
    void changed();

private:
    LidClosedMode &m_mode;
};

} // namespace stayvant
