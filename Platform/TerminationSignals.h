#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace stayvant {

// Turns SIGTERM and SIGINT into a signal on the main loop, so the normal termination runs (the
// edition stops, the inhibitor is released, the listener closes) instead of the process just dying.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers; one instance per process.
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void onReadable();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace stayvant
