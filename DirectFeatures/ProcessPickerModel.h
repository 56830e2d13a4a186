#pragma once

#include "DirectFeatures/ProcessCatalog.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace stayvant {

class ProcessWatcher;

// The rows of the process picker: likely long jobs, then the other processes, each row keyed by
// its process, so a refresh moves, adds and removes rows instead of resetting them. While it is
// open it lists the processes off the main thread, 3 seconds after each result; closing it stops
// that, and a listing that arrives afterwards is dropped.
class ProcessPickerModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
    Q_PROPERTY(int candidateCount READ candidateCount NOTIFY rowsChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY rowsChanged)

public:
    enum Role {
        idRole = Qt::UserRole + 1,
        nameRole,
        argumentsRole, // the arguments of a process that is not an application; may be empty
        iconRole,      // the application's icon name or path; empty for the terminal symbol
        runningTimeRole,
        runningForRole,
        sectionRole, // "candidates" or "others"
    };

    // Lists at once; `close` closes the panel. The running times follow the watcher's clock,
    // moved on every 30 seconds.
    ProcessPickerModel(ProcessWatcher &watcher, std::function<void()> close, QObject *parent = nullptr);
    ~ProcessPickerModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    bool isLoaded() const { return m_loaded; }
    int candidateCount() const { return m_candidateCount; }
    bool isEmpty() const { return m_rows.empty(); }
    const std::vector<RunningProcess> &rows() const { return m_rows; }

    // Starts watching the row's process; the row leaves once it is watched.
    Q_INVOKABLE void pick(int row);
    // Stops the listings and closes the panel.
    Q_INVOKABLE void close();
    // Stops the listings; the panel stays as it is (its view went away).
    Q_INVOKABLE void stop();
    // The running times move on to the clock's time.
    void tick();

    static constexpr int refreshDelay = 3'000;  // milliseconds after a listing arrived
    static constexpr int tickInterval = 30'000; // milliseconds between two running-time updates

Q_SIGNALS:
    void queryChanged();
    void loadedChanged();
    void rowsChanged();
    // A listing arrived (also when it changed nothing).
    void listed();

private:
    void refresh();
    void received(std::vector<RunningProcess> processes, std::shared_ptr<const ApplicationIndex> index);
    void regroup();

    QPointer<ProcessWatcher> m_watcher;
    std::function<void()> m_close;
    std::shared_ptr<const ApplicationIndex> m_index; // built by the first listing
    bool m_listing = false;
    std::vector<RunningProcess> m_processes;
    std::vector<RunningProcess> m_rows;
    int m_candidateCount = 0;
    QString m_query;
    bool m_loaded = false;
    bool m_closed = false;
    double m_now = 0;
    QTimer m_refresh;
    QTimer m_tick;
};

} // namespace stayvant
