#pragma once

#include "Core/Engine/Date.h"
#include "Core/Engine/SessionTracker.h"
#include "Core/Menu/MenuContentRules.h"

#include <QAbstractListModel>
#include <QtQml/qqml.h>

#include <string>
#include <variant>
#include <vector>

namespace stayvant {

// One listed item that keeps the computer awake: a session or a hold, with what its row shows.
struct TaskRowItem
{
    // What the watch/ignore button changes: a session by its key, a hold by its key.
    using Target = std::variant<SessionKey, std::string>;

    Target target;
    MenuContentRules::RowContent content;
    bool ignored = false;

    // The row's identity: one per session key or hold key.
    std::string identity() const;
};

// The sessions section's rows, sessions first, then holds. Updates insert, remove and move rows and
// change their data in place, never reset, so a row keeps its identity (and its delegate) while the
// list changes. The elapsed times follow the `now` they are given. Main thread.
class TaskRowModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The menu content makes its rows.")

public:
    enum Role {
        IdentityRole = Qt::UserRole + 1,
        SymbolRole,
        TitleRole,
        DetailRole,
        DetailWrapsRole,
        ElapsedRole,
        IgnoredRole,
        ToggleLabelRole,
        ToggleTooltipRole,
        RowOpacityRole,
    };

    explicit TaskRowModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Makes the list equal to `items`, in their order.
    void update(std::vector<TaskRowItem> items);
    // Elapsed times up to this moment; only rows whose text changes are reported.
    void setNow(Date now);
    const TaskRowItem *item(int row) const;

private:
    struct Row
    {
        TaskRowItem item;
        std::string identity;
        QString elapsed;
    };

    QString elapsedText(const TaskRowItem &item) const;
    int indexOf(const std::string &identity, int from) const;

    std::vector<Row> m_rows;
    Date m_now{};
};

} // namespace stayvant
