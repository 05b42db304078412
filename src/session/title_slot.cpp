/*
 * Guards each record with its own mutex and moves replies in three steps: queue_reply adds to both
 * bytes and waiting, take_replies empties bytes alone, and release_replies lowers waiting.
 */
#include "session/title_slot.h"

#include <algorithm>

namespace brisko {

void store_title(TitleSlot& slot, std::string title) {
    if (title.empty()) return;
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.text = std::move(title);
}

std::optional<std::string> read_title(const TitleSlot& slot) {
    std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.text;
}

bool queue_reply(ReplyQueue& queue, std::string_view reply) {
    std::lock_guard<std::mutex> lock(queue.mutex);
    // The subtraction cannot wrap because waiting stays at or below kLimit. With 1048570 waiting,
    // a 6-byte reply fits and a 7-byte one is refused.
    if (reply.size() > ReplyQueue::kLimit - queue.waiting) return false;
    queue.bytes.append(reply);
    queue.waiting += reply.size();
    return true;
}

std::string take_replies(ReplyQueue& queue) {
    std::lock_guard<std::mutex> lock(queue.mutex);
    std::string out;
    out.swap(queue.bytes);
    return out;
}

void release_replies(ReplyQueue& queue, std::size_t count) {
    std::lock_guard<std::mutex> lock(queue.mutex);
    // The cap is what was taken but not yet released, so waiting never falls below bytes.size():
    // 10 waiting, 4 queued and a count of 8 leave 4.
    queue.waiting -= std::min(count, queue.waiting - queue.bytes.size());
}

std::size_t replies_waiting(ReplyQueue& queue) {
    std::lock_guard<std::mutex> lock(queue.mutex);
    return queue.waiting;
}

bool is_query_answer(std::string_view reply) {
    if (reply.size() < 3 || reply.substr(0, 2) != "\x1b[") return false;
    std::string_view body = reply.substr(2);
    char marker = 0;
    if (body.front() == '?' || body.front() == '>') {
        marker = body.front();
        body.remove_prefix(1);
    }
    std::size_t end = body.find_first_not_of("0123456789;");
    if (end == std::string_view::npos) return false;
    // The whole tail is compared, so extra bytes after the final one make the match fail.
    std::string_view final = body.substr(end);
    if (final == "c") return marker != 0;  // DA1 answers carry '?', DA2 answers '>'
    if (marker == '>') return false;
    return final == "n" || final == "R" || final == "$y";
}

}  // namespace brisko
