// The fair lock, the title slot and the reply queue.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "session/fair_lock.h"
#include "session/title_slot.h"

namespace {

// The reader's pattern: hold the lock for a while (a chunk's parse), release
// it and take it again at once. The GUI thread comes by now and then.
TEST(FairLock, WaiterGetsInWhileAnotherThreadRelocksInATightLoop) {
    using Clock = std::chrono::steady_clock;
    brisko::FairLock<long> lock(std::make_unique<long>(0));
    std::atomic<bool> stop{false};
    std::atomic<long> holds{0};
    std::thread hog([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            auto guard = lock.lock();
            ++*guard;
            for (auto until = Clock::now() + std::chrono::microseconds(20); Clock::now() < until;) {
            }
            holds.fetch_add(1, std::memory_order_relaxed);
        }
    });
    while (holds.load() < 100) std::this_thread::yield();

    // A waiter gets in after at most the hold in progress and the one whose
    // turn was already taken; the median keeps a descheduled test thread from
    // counting. With a single mutex the hog wins about a thousand rounds.
    std::vector<long> waits;
    for (int i = 0; i < 101; ++i) {
        {
            long before = holds.load();
            auto guard = lock.lock();
            waits.push_back(holds.load() - before);
            ++*guard;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    hog.join();
    std::nth_element(waits.begin(), waits.begin() + 50, waits.end());
    EXPECT_LE(waits[50], 3);
    EXPECT_EQ(*lock.lock(), holds.load() + 101);
}

TEST(TitleSlot, KeepsTheLastNonEmptyTitle) {
    brisko::TitleSlot slot;
    EXPECT_FALSE(brisko::read_title(slot));
    const struct {
        const char* title;
        const char* kept;
    } steps[] = {{"", nullptr}, {"vim", "vim"}, {"", "vim"}, {"htop", "htop"}};
    for (const auto& step : steps) {
        brisko::store_title(slot, step.title);
        auto kept = brisko::read_title(slot);
        if (step.kept) {
            EXPECT_EQ(kept.value_or("<none>"), step.kept) << "after '" << step.title << "'";
        } else {
            EXPECT_FALSE(kept) << "after '" << step.title << "'";
        }
    }
}

TEST(ReplyQueue, TakesEverythingAndDropsPastTheBound) {
    brisko::ReplyQueue queue;
    EXPECT_TRUE(brisko::queue_reply(queue, "\x1b[1;1R"));
    EXPECT_TRUE(brisko::queue_reply(queue, "\x1b[?62c"));
    EXPECT_EQ(brisko::take_replies(queue), "\x1b[1;1R\x1b[?62c");
    EXPECT_EQ(brisko::take_replies(queue), "");

    std::string reply = "\x1b[24;80R";
    std::size_t fitted = 0;
    while (brisko::queue_reply(queue, reply)) fitted += reply.size();
    EXPECT_LE(fitted, brisko::ReplyQueue::kLimit);
    EXPECT_GT(fitted + reply.size(), brisko::ReplyQueue::kLimit);
    EXPECT_EQ(brisko::take_replies(queue).size(), fitted) << "no reply cut in half";
    EXPECT_TRUE(brisko::queue_reply(queue, reply)) << "room again once drained";
}

TEST(ReplyQueue, PassesOnlyQueryAnswers) {
    const struct {
        const char* reply;
        bool passed;
    } cases[] = {
        {"\x1b[?62;22c", true},     // primary device attributes
        {"\x1b[?6c", true},
        {"\x1b[>0;276;0c", true},   // secondary device attributes
        {"\x1b[0n", true},          // device status
        {"\x1b[12;40R", true},      // cursor position
        {"\x1b[?12;40R", true},     // extended cursor position
        {"\x1b[?2004;1$y", true},   // private mode report
        {"\x1b[4;2$y", true},       // ANSI mode report
        {"\x1b[c", false},          // a query, not an answer
        {"\x1b]l title\x1b\\", false},   // title report
        {"\x1b]11;rgb:0000/0000/0000\x1b\\", false},  // colour answer
        {"\x1b]52;c;aGVsbG8=\x07", false},            // clipboard content
        {"\x1b[8;24;80t", false},   // text area size
        {"\x1bP1$r0m\x1b\\", false},  // status string report
        {"\x1b[?1u", false},        // keyboard protocol flags
        {"\x1b[>0n", false},
        {"\x1b[0n\x1b]l x\x1b\\", false},  // something glued behind an answer
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(brisko::is_query_answer(c.reply), c.passed) << testing::PrintToString(std::string(c.reply));
}

}  // namespace
