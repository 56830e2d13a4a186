#pragma once

#include "Core/Views/ModelPresenter.h"

namespace stayvant {

// The Verification tab's rows: whether the test session is active, the listener's text, and the two
// commands that reach the test session through the listener (empty while it does not listen).
// Main thread.
// The base is named in full, so that QML tools find it.
class VerificationPresenter : public stayvant::ModelPresenter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool testSessionActive READ testSessionActive NOTIFY testSessionChanged)
    Q_PROPERTY(QString listenerText READ listenerText NOTIFY listenerTextChanged)
    Q_PROPERTY(QString startCommand READ startCommand NOTIFY listenerChanged)
    Q_PROPERTY(QString stopCommand READ stopCommand NOTIFY listenerChanged)

public:
    explicit VerificationPresenter(QObject *parent = nullptr);

    bool testSessionActive() const;
    QString listenerText() const;
    QString startCommand() const;
    QString stopCommand() const;

Q_SIGNALS:
    void testSessionChanged();
    void listenerTextChanged();

protected:
    void follow(AppModel &model) override;
    void announce() override;
};

} // namespace stayvant
