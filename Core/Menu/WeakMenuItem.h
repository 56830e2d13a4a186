#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <type_traits>

namespace stayvant {

// Adds an item whose choice runs `handler` on `owner`, unless the owner is gone by then: a menu can
// outlive the object that built it.
template<typename Owner>
QAction *addWeakMenuItem(QMenu &menu, const QString &title, Owner *owner,
                         std::type_identity_t<std::function<void(Owner &)>> handler)
{
    QAction *action = menu.addAction(title);
    QObject::connect(action, &QAction::triggered, action, [weak = QPointer<Owner>(owner), handler = std::move(handler)] {
        if (weak)
            handler(*weak);
    });
    return action;
}

} // namespace stayvant
