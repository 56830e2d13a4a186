/*
 * Compares ModalFocus::blocker with the blocking that Qt itself applies. One set of windows is
 * shown, an event filter records which of them Qt reports as blocked, and a table then shows or
 * hides a modal window step by step. After each step every window is checked twice: against the
 * blocker the table expects, and against Qt's record.
 */
#include "Platform/WindowFocus.h"

#include <QEvent>
#include <QSet>
#include <QWindow>

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace stayvant;

namespace {

// The windows Qt itself holds blocked: it tells each one by an event.
class BlockedWindows : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowBlocked)
            blocked.insert(watched);
        else if (event->type() == QEvent::WindowUnblocked)
            blocked.remove(watched);
        // The event still has to reach the window, so it is only observed here.
        return false;
    }

    QSet<QObject *> blocked;
};

// Settings with a window-modal sheet over it, the sheet's own transient child, another transient
// window of Settings, an unrelated window and an application-modal alert.
TEST(ModalFocus, TheBlockerIsTheModalWindowThatQtBlocksTheWindowWith)
{
    QWindow settings, sheet, sheetChild, settingsTool, other, alert;
    sheet.setTransientParent(&settings);
    sheet.setModality(Qt::WindowModal);
    sheetChild.setTransientParent(&sheet);
    settingsTool.setTransientParent(&settings);
    alert.setModality(Qt::ApplicationModal);
    const std::map<std::string, QWindow *> windows{
        {"settings", &settings},           {"sheet", &sheet}, {"sheet's child", &sheetChild},
        {"settings' tool", &settingsTool}, {"other", &other}, {"alert", &alert}};
    BlockedWindows qt;
    for (const auto &[name, window] : windows) {
        // The filter goes on before show, so no block event can be missed. The sheet and the alert
        // stay hidden until a case shows them.
        window->installEventFilter(&qt);
        if (window != &sheet && window != &alert)
            window->show();
    }

    struct Case
    {
        const char *name;
        QWindow *shown;  // besides the others
        QWindow *hidden; // after it was shown
        std::map<std::string, QWindow *> blockers;
    };
    // The cases run in order on the same windows, so each starts from what the one before left
    // open; that is why closing is a case of its own. A window missing from blockers is expected
    // to have none, as the sheet's child is while only the sheet is open.
    const Case cases[] = {
        {"no modal window", nullptr, nullptr, {}},
        {"the window-modal sheet", &sheet, nullptr, {{"settings", &sheet}, {"settings' tool", &sheet}}},
        {"the sheet closed", nullptr, &sheet, {}},
        {"the application-modal alert",
         &alert,
         nullptr,
         {{"settings", &alert},
          {"sheet", &alert},
          {"sheet's child", &alert},
          {"settings' tool", &alert},
          {"other", &alert}}},
        {"the alert closed", nullptr, &alert, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.shown)
            c.shown->show();
        if (c.hidden)
            c.hidden->hide();
        for (const auto &[name, window] : windows) {
            SCOPED_TRACE(name);
            const auto expected = c.blockers.find(name);
            EXPECT_EQ(ModalFocus::blocker(*window),
                      expected == c.blockers.end() ? nullptr : expected->second);
            EXPECT_EQ(ModalFocus::blocker(*window) != nullptr, qt.blocked.contains(window));
        }
    }
}

} // namespace
