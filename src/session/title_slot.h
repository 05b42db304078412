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
// to write them. Bounded: a reply that would take it past kLimit is dropped,
// so a shell flooding queries while the GUI thread is busy cannot grow it.
struct ReplyQueue {
    static constexpr std::size_t kLimit = 64 * 1024;
    std::mutex mutex;
    std::string bytes;
};

// False when the reply was dropped for want of room.
bool queue_reply(ReplyQueue& queue, std::string_view reply);
// Everything queued so far, leaving the queue empty.
std::string take_replies(ReplyQueue& queue);

// Whether a reply is one of the answers we pass on: primary and secondary
// device attributes (CSI ? ... c, CSI > ... c), device status and cursor
// position (CSI ... n, CSI ... R) and mode reports (CSI ... $ y). Any other
// reply (a title report, for one) stays unanswered.
bool is_query_answer(std::string_view reply);

}  // namespace brisko
