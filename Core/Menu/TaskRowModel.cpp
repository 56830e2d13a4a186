/*
 * Holds the task rows as a flat Qt list model and changes them by the smallest steps that reach a
 * new list. update() matches rows to items by identity, first removing, then inserting, moving or
 * changing place by place. Each row caches its elapsed text, measured against the moment last
 * given to setNow(), so both methods can compare old with new and stay silent when nothing visible
 * changed.
 */
#include "Core/Menu/TaskRowModel.h"

#include <algorithm>
#include <set>

namespace stayvant {

namespace {

QString qstring(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

std::string TaskRowItem::identity() const
{
    // The source's path segment has no ':', so the two kinds and the sources cannot collide.
    if (const auto *session = std::get_if<SessionKey>(&target))
        return "session:" + std::string(session->source.pathComponent()) + ":" + session->id;
    return "hold:" + std::get<std::string>(target);
}

TaskRowModel::TaskRowModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int TaskRowModel::rowCount(const QModelIndex &parent) const
{
    // A list's rows have no children, so only the invalid root index has a count.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TaskRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    const MenuContentRules::RowContent &content = row.item.content;
    switch (role) {
    case IdentityRole:
        return qstring(row.identity);
    case SymbolRole:
        return qstring(content.symbol);
    case TitleRole:
        return qstring(content.title);
    case DetailRole:
        return qstring(content.detail);
    case DetailWrapsRole:
        return content.detailWraps;
    case ElapsedRole:
        return row.elapsed;
    case IgnoredRole:
        return row.item.ignored;
    case ToggleLabelRole:
        // The label, tooltip and opacity are not stored but derived from the ignored flag on each
        // read.
        return qstring(MenuContentRules::taskToggle(row.item.ignored).label);
    case ToggleTooltipRole:
        return qstring(MenuContentRules::taskToggle(row.item.ignored).tooltip);
    case RowOpacityRole:
        return MenuContentRules::taskToggle(row.item.ignored).opacity;
    default:
        return {};
    }
}

QHash<int, QByteArray> TaskRowModel::roleNames() const
{
    return {{IdentityRole, "identity"},       {SymbolRole, "symbol"},
            {TitleRole, "title"},             {DetailRole, "detail"},
            {DetailWrapsRole, "detailWraps"}, {ElapsedRole, "elapsed"},
            {IgnoredRole, "ignored"},         {ToggleLabelRole, "toggleLabel"},
            {ToggleTooltipRole, "toggleTooltip"}, {RowOpacityRole, "rowOpacity"}};
}

QString TaskRowModel::elapsedText(const TaskRowItem &item) const
{
    return qstring(MenuContentRules::elapsed(item.content.since, m_now));
}

int TaskRowModel::indexOf(const std::string &identity, int from) const
{
    // Starting at `from` skips the places update() has already settled.
    for (int i = from; i < int(m_rows.size()); ++i) {
        if (m_rows[std::size_t(i)].identity == identity)
            return i;
    }
    return -1;
}

void TaskRowModel::update(std::vector<TaskRowItem> items)
{
    // Example: rows A, B, C and items C, A, D. B is removed, C moves from place 1 to 0, A is then
    // already in place, and D is inserted at 2.
    std::set<std::string> wanted;
    for (const TaskRowItem &item : items)
        wanted.insert(item.identity());

    // Rows that went, from the end so the indexes ahead stay valid.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (!wanted.contains(m_rows[std::size_t(i)].identity)) {
            beginRemoveRows({}, i, i);
            m_rows.erase(m_rows.begin() + i);
            endRemoveRows();
        }
    }

    // Then each place in turn: the row already there, one moved up from further down, or a new one.
    for (int i = 0; i < int(items.size()); ++i) {
        TaskRowItem &item = items[std::size_t(i)];
        const std::string identity = item.identity();
        const int found = indexOf(identity, i);
        if (found < 0) {
            beginInsertRows({}, i, i);
            // Worked out before the insertion, because the item is moved from there.
            QString elapsed = elapsedText(item);
            m_rows.insert(m_rows.begin() + i, Row{std::move(item), identity, std::move(elapsed)});
            endInsertRows();
            continue;
        }
        if (found != i) {
            // The search began at i, so the row can only move up, and Qt's destination index is
            // then simply i; a move down would need one more.
            beginMoveRows({}, found, found, {}, i);
            Row moved = std::move(m_rows[std::size_t(found)]);
            m_rows.erase(m_rows.begin() + found);
            m_rows.insert(m_rows.begin() + i, std::move(moved));
            endMoveRows();
        }
        Row &row = m_rows[std::size_t(i)];
        QString elapsed = elapsedText(item);
        // The target is left out of the comparison, as the identity that matched the row is built
        // from it.
        if (row.item.content == item.content && row.item.ignored == item.ignored && row.elapsed == elapsed)
            continue;
        row.item = std::move(item);
        row.elapsed = std::move(elapsed);
        // No roles are named, so views read the whole row again, including the toggle texts and
        // opacity that follow the ignored flag.
        Q_EMIT dataChanged(index(i), index(i));
    }
}

void TaskRowModel::setNow(Date now)
{
    // Kept, so that a later update() measures new and changed rows against the same moment.
    m_now = now;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        Row &row = m_rows[std::size_t(i)];
        QString elapsed = elapsedText(row.item);
        if (elapsed == row.elapsed)
            continue;
        row.elapsed = std::move(elapsed);
        Q_EMIT dataChanged(index(i), index(i), {ElapsedRole});
    }
}

const TaskRowItem *TaskRowModel::item(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return nullptr;
    // Points into the row storage, so it must not be held across an update().
    return &m_rows[std::size_t(row)].item;
}

} // namespace stayvant
