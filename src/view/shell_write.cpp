/*
 * Sends bytes to a pane's shell through a per-session queue that tracks which pending bytes are
 * user input and which are replies. New bytes are appended to pending and recorded in runs; if
 * nothing waited before, they are flushed at once, otherwise the write notifier flushes them
 * later. The run sizes must add up to pending.size() - sent between calls, because that is how
 * written or dropped replies are counted back to the session's reply bound. Sessions find their
 * queue through a map of weak pointers, so the map keeps no queue alive.
 */
#include "view/shell_write.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unistd.h>
#include <unordered_map>

#include "session/session.h"

namespace brisko {

namespace {

// Pane queues by session, GUI thread only. Entries go with their queue.
std::unordered_map<const SessionShared*, std::weak_ptr<ShellWriteQueue>>& queues_by_session() {
    static std::unordered_map<const SessionShared*, std::weak_ptr<ShellWriteQueue>> map;
    return map;
}

// Once this much has gone out, the sent prefix is cut off.
constexpr std::size_t kCompactAfter = 1 << 20;

// The notifier is null when the queue has no descriptor. It must be off while nothing waits, since
// a writable descriptor would otherwise wake the event loop again and again.
void set_waiting(ShellWriteQueue& queue, bool waiting) {
    if (queue.notifier && queue.notifier->isEnabled() != waiting) queue.notifier->setEnabled(waiting);
}

// Takes the first `count` pending bytes out of the runs; gives how many of
// them were replies.
std::size_t take_runs(ShellWriteQueue& queue, std::size_t count) {
    // With runs of 5 input and 10 reply bytes, a count of 8 removes the input run, leaves 7 reply
    // bytes and returns 3.
    std::size_t replies = 0;
    while (count > 0 && !queue.runs.empty()) {
        ShellWriteQueue::Run& run = queue.runs.front();
        const std::size_t n = std::min(count, run.size);
        if (run.kind == ShellBytes::replies) replies += n;
        run.size -= n;
        count -= n;
        if (run.size == 0) queue.runs.pop_front();
    }
    return replies;
}

// Written or dropped: room for as many new replies.
void release(SessionShared* session, std::size_t replies) {
    if (session && replies != 0) release_replies(*session->replies, replies);
}

void drop_pending(ShellWriteQueue& queue, SessionShared* session) {
    // Must come before the clearing below, which would lose the number of unsent bytes and their
    // kinds.
    release(session, take_runs(queue, queue.pending.size() - queue.sent));
    queue.pending.clear();
    queue.sent = 0;
    queue.runs.clear();
    set_waiting(queue, false);
}

std::shared_ptr<ShellWriteQueue> pane_queue(const SessionShared& session) {
    auto& map = queues_by_session();
    auto it = map.find(&session);
    return it == map.end() ? nullptr : it->second.lock();
}

}  // namespace

ShellWriteQueue::ShellWriteQueue() = default;

ShellWriteQueue::~ShellWriteQueue() {
    // The session may outlive its queue, so replies that were never written still give their room
    // back.
    if (auto shared = session.lock()) release(shared.get(), take_runs(*this, pending.size() - sent));
    auto& map = queues_by_session();
    for (auto it = map.begin(); it != map.end();) {
        if (it->second.expired() || it->second.lock().get() == this) it = map.erase(it);
        else ++it;
    }
}

std::shared_ptr<ShellWriteQueue> make_shell_write_queue(const std::shared_ptr<SessionShared>& session) {
    auto queue = std::make_shared<ShellWriteQueue>();
    queue->session = session;
    {
        std::lock_guard<std::mutex> lock(session->master.mutex);
        if (session->master.value) queue->fd = pty::duplicate(session->master.value->fd());
    }
    if (queue->fd) {
        pty::set_nonblocking(queue->fd.get());
        queue->notifier = std::make_unique<QSocketNotifier>(queue->fd.get(), QSocketNotifier::Write);
        queue->notifier->setEnabled(false);
        // The queue owns the notifier and with it this handler; a shared pointer captured here
        // would be a cycle that keeps the queue alive for good.
        std::weak_ptr<ShellWriteQueue> weak = queue;
        QObject::connect(queue->notifier.get(), &QSocketNotifier::activated, queue->notifier.get(),
                         [weak] {
                             if (auto q = weak.lock()) flush_shell_writes(*q);
                         });
    }
    auto& map = queues_by_session();
    for (auto it = map.begin(); it != map.end();) it = it->second.expired() ? map.erase(it) : std::next(it);
    map[session.get()] = queue;
    return queue;
}

void flush_shell_writes(ShellWriteQueue& queue) {
    auto session = queue.session.lock();
    if (!session) {
        drop_pending(queue, nullptr);
        return;
    }
    std::size_t written = 0;
    bool full = false;  // else everything went out, or the shell side is gone
    {
        std::lock_guard<std::mutex> lock(session->writer.mutex);
        while (queue.sent < queue.pending.size()) {
            ssize_t n = ::write(queue.fd.get(), queue.pending.data() + queue.sent,
                                queue.pending.size() - queue.sent);
            if (n > 0) {
                queue.sent += static_cast<std::size_t>(n);
                written += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            full = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            break;
        }
    }
    // Written bytes leave the runs first, so that drop_pending releases only the unsent remainder
    // and no reply is counted twice.
    release(session.get(), take_runs(queue, written));
    if (!full) {
        drop_pending(queue, session.get());  // an error is not retried
        return;
    }
    if (queue.sent >= kCompactAfter) {
        // The runs need no change, as they describe only the bytes after sent.
        queue.pending.erase(0, queue.sent);
        queue.sent = 0;
    }
    set_waiting(queue, true);
}

void queue_shell_write(ShellWriteQueue& queue, std::string_view bytes, ShellBytes kind) {
    if (bytes.empty()) return;
    if (!queue.fd) {
        if (auto session = queue.session.lock()) {
            write_to_shell(*session, bytes);
            if (kind == ShellBytes::replies) release(session.get(), bytes.size());
        }
        return;
    }
    // Read before the append, after which the queue would look as if bytes had already been
    // waiting.
    const bool was_waiting = queue.sent < queue.pending.size();
    queue.pending.append(bytes);
    if (!queue.runs.empty() && queue.runs.back().kind == kind) queue.runs.back().size += bytes.size();
    else queue.runs.push_back({bytes.size(), kind});
    // Behind bytes that already wait, the notifier will take these too.
    if (!was_waiting) flush_shell_writes(queue);
}

void write_to_pane(SessionShared& session, std::string_view bytes) {
    if (auto queue = pane_queue(session)) queue_shell_write(*queue, bytes);
    else write_to_shell(session, bytes);
}

void write_replies_to_pane(SessionShared& session) {
    auto queue = pane_queue(session);
    if (!queue) {
        write_queued_replies(session);
        return;
    }
    // Taken replies still count against the bound until a flush or drop releases them; an empty
    // result returns early.
    queue_shell_write(*queue, take_replies(*session.replies), ShellBytes::replies);
}

}  // namespace brisko
