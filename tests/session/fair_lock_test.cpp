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
    brisko::release_replies(queue, 13);
    EXPECT_EQ(brisko::replies_waiting(queue), 0u);

    // A burst of ten thousand queries is answered in full.
    const std::string da1 = "\x1b[?62;22c";
    for (int i = 0; i < 10000; ++i) ASSERT_TRUE(brisko::queue_reply(queue, da1)) << i;
    EXPECT_EQ(brisko::take_replies(queue).size(), 10000 * da1.size());

    // Taken replies count until they are released as written: a flood that
    // is never written stays within the bound however long it lasts.
    std::size_t fitted = 10000 * da1.size();
    for (int i = 0; i < 1000000; ++i) {
        if (brisko::queue_reply(queue, da1)) fitted += da1.size();
        if (i % 1000 == 0) brisko::take_replies(queue);
    }
    EXPECT_LE(fitted, brisko::ReplyQueue::kLimit);
    EXPECT_GT(fitted + da1.size(), brisko::ReplyQueue::kLimit);
    EXPECT_EQ(brisko::replies_waiting(queue), fitted);
    brisko::take_replies(queue);
    EXPECT_FALSE(brisko::queue_reply(queue, da1));

    // Writing makes room for as much as was written, no more.
    brisko::release_replies(queue, 2 * da1.size());
    EXPECT_TRUE(brisko::queue_reply(queue, da1));
    EXPECT_TRUE(brisko::queue_reply(queue, da1));
    EXPECT_FALSE(brisko::queue_reply(queue, da1));
    EXPECT_EQ(brisko::take_replies(queue), da1 + da1) << "no reply cut in half";
    brisko::release_replies(queue, fitted);
    EXPECT_EQ(brisko::replies_waiting(queue), 0u);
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
