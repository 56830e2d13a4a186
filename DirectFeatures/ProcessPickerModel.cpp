/*
 * Keeps the picker's rows in step with a process listing made on a worker thread. A refresh hands
 * the worker copies and shared sources, the result comes back through a future watcher to
 * `received`, and `regroup` turns it into rows before the single-shot timer is armed for the next
 * round. The query and the watcher's set of watched IDs feed the same `regroup`, so they act on
 * the last listing without waiting for a new one. `m_processes` holds that whole listing, while
 * `m_rows` holds what views see and changes only inside begin/end row notifications or with a
 * `dataChanged`.
 */
#include "DirectFeatures/ProcessPickerModel.h"

#include "Core/Listener/ClientText.h"
#include "Core/Texts/AppLanguage.h"
#include "Core/Texts/LocalizedText.h"
#include "Core/Texts/TextFormatters.h"
#include "DirectFeatures/ProcessWatcher.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace stayvant {

namespace {

// Carries the index back along with the processes, so that `m_index` is assigned in `received` and
// not by the worker.
struct Listing
{
    std::vector<RunningProcess> processes;
    std::shared_ptr<const ApplicationIndex> index;
};

// Long lines keep their start and their end; the middle gives way.
QString shortenedInTheMiddle(const QString &text)
{
    // Counted in code points, so a cut can't split a surrogate pair. Up to 1000 stay untouched;
    // 1200 become 500 + the ellipsis + 500, losing the middle 200.
    constexpr qsizetype kept = 500;
    const QList<uint> characters = text.toUcs4();
    if (characters.size() <= 2 * kept)
        return text;
    QList<uint> shortened = characters.first(kept);
    shortened.append(0x2026);
    shortened.append(characters.last(kept));
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(shortened.constData()), shortened.size());
}

QString clientText(const std::string &text)
{
    return QString::fromStdString(withoutControlCharacters(text));
}

} // namespace

ProcessPickerModel::ProcessPickerModel(ProcessWatcher &watcher, std::function<void()> close, QObject *parent)
    : QAbstractListModel(parent)
    , m_watcher(&watcher)
    , m_close(std::move(close))
    , m_now(secondsSince1970(watcher.sources().clock()))
{
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(refreshDelay);
    connect(&m_refresh, &QTimer::timeout, this, &ProcessPickerModel::refresh);
    m_tick.setInterval(tickInterval);
    connect(&m_tick, &QTimer::timeout, this, &ProcessPickerModel::tick);
    m_tick.start();
    // Picking a row changes the watched IDs, and this connection is what then takes the row out of
    // the list.
    connect(&watcher, &ProcessWatcher::watchedIDsChanged, this, &ProcessPickerModel::regroup);
    refresh();
}

ProcessPickerModel::~ProcessPickerModel() = default;

void ProcessPickerModel::refresh()
{
    // One listing at a time: `m_listing` stays set until the result is in.
    if (m_closed || m_listing || !m_watcher)
        return;
    m_listing = true;
    ProcessCatalog::Cache cache;
    cache.reserve(m_processes.size());
    // Filled from the whole last listing, not from the rows, so processes hidden by the query keep
    // what was read of them too.
    for (const RunningProcess &process : m_processes)
        cache.try_emplace(process.id(), process);
    // The worker gets copies and shared, read-only sources: it may outlive this model.
    const ProcessSources &sources = m_watcher->sources();
    auto run = [table = sources.table, applications = sources.applications, index = m_index,
                cache = std::move(cache)]() mutable {
        // Only the first run builds the index; later runs get it back through `m_index`.
        if (!index)
            index = std::make_shared<const ApplicationIndex>(applications->applications());
        Listing listing;
        listing.processes = ProcessCatalog::enrich(ProcessCatalog::list(*table, cache), *table, *index);
        listing.index = std::move(index);
        return listing;
    };
    auto *future = new QFutureWatcher<Listing>(this);
    connect(future, &QFutureWatcher<Listing>::finished, this, [this, future] {
        // Deleted later because this runs inside the watcher's own signal.
        future->deleteLater();
        m_listing = false;
        Listing listing = future->result();
        received(std::move(listing.processes), std::move(listing.index));
    });
    // Set after the connection, so that a quick run can't finish unnoticed.
    future->setFuture(QtConcurrent::run(std::move(run)));
}

void ProcessPickerModel::received(std::vector<RunningProcess> processes,
                                  std::shared_ptr<const ApplicationIndex> index)
{
    if (m_closed)
        return;
    m_index = std::move(index);
    m_processes = std::move(processes);
    // `loadedChanged` waits until `regroup` has filled the rows, so a view reacting to it finds
    // them in place.
    const bool first = !m_loaded;
    m_loaded = true;
    regroup();
    if (first)
        Q_EMIT loadedChanged();
    Q_EMIT listed();
    m_refresh.start();
}

void ProcessPickerModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    regroup();
}

void ProcessPickerModel::regroup()
{
    // A query set before the first listing is only stored; `received` regroups with it later.
    if (!m_loaded || !m_watcher)
        return;
    UErrorCode status = U_ZERO_ERROR;
    std::string locale = AppLanguage::locale().toLanguageTag<std::string>(status);
    // An empty name makes the grouping fall back to the interface locale.
    if (U_FAILURE(status))
        locale.clear();
    ProcessCatalog::Groups groups = ProcessCatalog::group(m_processes, m_query.toStdString(),
                                                          m_watcher->watchedIDs(), ::getpid(), locale);
    std::vector<RunningProcess> target = std::move(groups.candidates);
    const int candidates = int(target.size());
    target.insert(target.end(), std::make_move_iterator(groups.others.begin()),
                  std::make_move_iterator(groups.others.end()));

    // Rows whose process is no longer shown go first; then each place gets its process, moved
    // from further down or inserted, so views keep their rows.
    std::unordered_map<std::string, bool> wanted;
    for (const RunningProcess &process : target)
        wanted.emplace(process.id(), true);
    // From the end, so an erased row doesn't shift those still to be checked.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (wanted.contains(m_rows[std::size_t(row)].id()))
            continue;
        beginRemoveRows({}, row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
    }
    // A changed count can move a row to the other section though its process is the same, so every
    // row kept is then announced as changed. The count is set before any insertion, because `data`
    // derives the section from it.
    const bool sectionsMoved = candidates != m_candidateCount;
    m_candidateCount = candidates;
    // Rows before `row` already match the target, so the search starts there and a move only goes
    // upwards. With rows A, B, C and target C, A, D: B has been removed, C moves from 1 to 0, A is
    // in place and D is inserted at 2.
    for (int row = 0; row < int(target.size()); ++row) {
        const std::string id = target[std::size_t(row)].id();
        const auto found = std::find_if(m_rows.begin() + row, m_rows.end(),
                                        [&](const RunningProcess &process) { return process.id() == id; });
        if (found == m_rows.end()) {
            beginInsertRows({}, row, row);
            m_rows.insert(m_rows.begin() + row, target[std::size_t(row)]);
            endInsertRows();
            continue;
        }
        const int from = int(found - m_rows.begin());
        if (from != row) {
            beginMoveRows({}, from, from, {}, row);
            RunningProcess moved = std::move(*found);
            m_rows.erase(found);
            m_rows.insert(m_rows.begin() + row, std::move(moved));
            endMoveRows();
        }
        if (!(m_rows[std::size_t(row)] == target[std::size_t(row)]) || sectionsMoved) {
            m_rows[std::size_t(row)] = target[std::size_t(row)];
            Q_EMIT dataChanged(index(row), index(row));
        }
    }
    Q_EMIT rowsChanged();
}

void ProcessPickerModel::tick()
{
    if (!m_watcher)
        return;
    m_now = secondsSince1970(m_watcher->sources().clock());
    // An empty list has no last row to name. Just the two time roles are announced, as nothing
    // else depends on the clock.
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {runningTimeRole, runningForRole});
}

void ProcessPickerModel::pick(int row)
{
    if (row < 0 || row >= int(m_rows.size()) || !m_watcher)
        return;
    // `watch` takes its process by value, which matters here: its signal runs `regroup`, which may
    // erase this row before the call returns.
    m_watcher->watch(m_rows[std::size_t(row)]);
}

void ProcessPickerModel::close()
{
    stop();
    if (m_close)
        m_close();
}

void ProcessPickerModel::stop()
{
    // Never cleared, so a stopped model can't list again. A run already under way isn't cancelled;
    // `received` discards its result.
    m_closed = true;
    m_refresh.stop();
    m_tick.stop();
}

int ProcessPickerModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProcessPickerModel::data(const QModelIndex &at, int role) const
{
    if (!at.isValid() || at.row() >= int(m_rows.size()))
        return {};
    const RunningProcess &process = m_rows[std::size_t(at.row())];
    switch (role) {
    case idRole:
        return QString::fromStdString(process.id());
    case Qt::DisplayRole:
    case nameRole:
        return clientText(process.appName.value_or(process.program));
    case argumentsRole: {
        if (process.isApp)
            return QString();
        std::string line;
        // Joined with single spaces for display, without quoting: an argument that contains a
        // space looks like two.
        for (const std::string &argument : process.arguments)
            line += (line.empty() ? "" : " ") + argument;
        return shortenedInTheMiddle(clientText(line));
    }
    case iconRole: {
        const DesktopApplication *application =
            process.isApp && process.bundleID && m_index ? m_index->byID(*process.bundleID) : nullptr;
        return application ? QString::fromStdString(application->icon) : QString();
    }
    case runningTimeRole:
    case runningForRole: {
        // Whole minutes, rounded down: 150 seconds give 2. A process started after the last tick
        // would come out negative and counts as 0.
        const auto minutes = std::int64_t(std::max(0.0, std::floor((m_now - process.startedAt) / 60.0)));
        const std::string time = TextFormatters::runningTime(minutes, AppLanguage::locale());
        return QString::fromStdString(
            role == runningTimeRole ? time : localized("direct.process.runningFor", {time}));
    }
    case sectionRole:
        // Candidates come first, so the row number decides: with a count of 3, rows 0 to 2 are
        // candidates and row 3 begins the others.
        return at.row() < m_candidateCount ? QStringLiteral("candidates") : QStringLiteral("others");
    default:
        return {};
    }
}

QHash<int, QByteArray> ProcessPickerModel::roleNames() const
{
    return {{idRole, "processID"},
            {nameRole, "name"},
            {argumentsRole, "arguments"},
            {iconRole, "iconName"},
            {runningTimeRole, "runningTime"},
            {runningForRole, "runningFor"},
            {sectionRole, "section"}};
}

} // namespace stayvant
