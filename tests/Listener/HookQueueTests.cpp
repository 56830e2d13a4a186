/*
 * Checks the queue that gathers hook events into turns. add tells the caller whether to schedule a
 * turn or whether one is already due, takeAll hands over the batch, and endTurn takes back what
 * the turn left undone and says if another turn must be scheduled. The tests play both sides on
 * one thread and check order, scheduling and the capacity.
 */
#include "Core/Listener/HookQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace stayvant;
using RequestRouter::ToHook;

namespace {

// The number becomes the tool ID, by which the tests recognise events when they come out again.
ToHook hook(int number)
{
    return ToHook{
        Signal{SignalSource::agent(Agent::codex), SignalKind::toolStarted, "s", std::to_string(number)},
        Agent(Agent::codex)};
}

std::vector<std::string> toolIDs(const std::deque<ToHook> &hooks)
{
    std::vector<std::string> ids;
    for (const ToHook &h : hooks)
        ids.push_back(h.signal.toolID.value_or("?"));
    return ids;
}

using Added = HookQueue::Added;

TEST(HookQueue, OneTurnIsScheduledForEverythingQueuedSinceTheLastOne)
{
    HookQueue queue;
    EXPECT_EQ(queue.add(hook(1)), Added::wakeMain);
    EXPECT_EQ(queue.add(hook(2)), Added::queued);
    EXPECT_EQ(toolIDs(queue.takeAll()), (std::vector<std::string>{"1", "2"}));
    // Events that arrive while the turn runs get a turn of their own.
    EXPECT_EQ(queue.add(hook(3)), Added::wakeMain);
    // Nothing is given back, and event 3 has already asked for its own turn, so endTurn must not
    // ask for a second.
    EXPECT_FALSE(queue.endTurn({}));
    EXPECT_EQ(toolIDs(queue.takeAll()), (std::vector<std::string>{"3"}));
    EXPECT_FALSE(queue.endTurn({}));
    EXPECT_EQ(queue.size(), 0U);
}

TEST(HookQueue, ATurnThatYieldsGivesBackTheRestAheadOfNewerEvents)
{
    struct Case
    {
        const char *name;
        bool addedDuringTurn;
    };
    for (const Case c : {Case{"nothing new: the caller schedules the rest", false},
                         Case{"newer events already scheduled a turn", true}}) {
        SCOPED_TRACE(c.name);
        HookQueue queue;
        for (int i = 1; i <= 4; ++i)
            queue.add(hook(i));
        std::deque<ToHook> batch = queue.takeAll();
        batch.pop_front(); // applied
        if (c.addedDuringTurn) {
            EXPECT_EQ(queue.add(hook(5)), Added::wakeMain);
        }
        // With event 5 a turn is already scheduled; without it, the caller has to schedule one for
        // 2, 3 and 4.
        EXPECT_EQ(queue.endTurn(std::move(batch)), !c.addedDuringTurn);
        // In both cases a turn is due by now, so event 6 merely joins it.
        EXPECT_EQ(queue.add(hook(6)), Added::queued);
        std::vector<std::string> expected{"2", "3", "4"};
        if (c.addedDuringTurn)
            expected.push_back("5");
        expected.push_back("6");
        EXPECT_EQ(toolIDs(queue.takeAll()), expected);
    }
}

TEST(HookQueue, RefusesBeyondItsCapacityCountingTheTurnInProgress)
{
    HookQueue queue;
    for (std::size_t i = 0; i < HookQueue::capacity; ++i)
        ASSERT_NE(queue.add(hook(int(i))), Added::full) << i;
    EXPECT_EQ(queue.add(hook(-1)), Added::full);

    // Taken but not yet applied still counts; what the turn applied makes room.
    std::deque<ToHook> batch = queue.takeAll();
    EXPECT_EQ(queue.add(hook(-1)), Added::full);
    // One applied event frees one place, so of the next two the first fits and the second is
    // refused.
    batch.pop_front();
    queue.endTurn(std::move(batch));
    EXPECT_EQ(queue.size(), HookQueue::capacity - 1);
    EXPECT_NE(queue.add(hook(-2)), Added::full);
    EXPECT_EQ(queue.add(hook(-3)), Added::full);

    queue.clear();
    EXPECT_EQ(queue.size(), 0U);
    EXPECT_TRUE(queue.takeAll().empty());
}

} // namespace
