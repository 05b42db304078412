#pragma once
// Small records the reader thread fills while it holds the terminal's fair
// lock and the GUI thread empties later. Their mutexes are always taken
// inside the fair lock or without it, never the other way round.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brisko {

// The last non-empty title the shell set. Never cleared: an empty title or a
// reset keeps the old one.
struct TitleSlot {
    mutable std::mutex mutex;
    std::optional<std::string> text;
};

// Stores a non-empty title; an empty one changes nothing.
void store_title(TitleSlot& slot, std::string title);
std::optional<std::string> read_title(const TitleSlot& slot);

// Answers the terminal prepared for the shell's queries (device attributes,
// device status, cursor position, mode reports), waiting for the GUI thread
// to write them. `waiting` counts every reply byte not yet written to the
// shell: those queued here and those taken but still waiting in the pane's
// write queue. A reply that would take it past kLimit is dropped whole, so a
// program that floods queries and never reads its input costs at most
// kLimit, while any burst a reading program sends is answered in full.
struct ReplyQueue {
    static constexpr std::size_t kLimit = 1 << 20;
    std::mutex mutex;
    std::string bytes;
    std::size_t waiting = 0;
};

// False when the reply was dropped for want of room.
bool queue_reply(ReplyQueue& queue, std::string_view reply);
// Everything queued so far, leaving the queue empty. The bytes go on
// counting as waiting until release_replies says they are gone.
std::string take_replies(ReplyQueue& queue);
// `count` bytes that take_replies gave are written to the shell (or dropped
// with it), which makes room for as many more.
void release_replies(ReplyQueue& queue, std::size_t count);
// Reply bytes not yet written.
std::size_t replies_waiting(ReplyQueue& queue);

// Whether a reply is one of the answers we pass on: primary and secondary
// device attributes (CSI ? ... c, CSI > ... c), device status and cursor
// position (CSI ... n, CSI ... R) and mode reports (CSI ... $ y). Any other
// reply (a title report, for one) stays unanswered.
bool is_query_answer(std::string_view reply);

}  // namespace brisko
