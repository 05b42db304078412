/*
 * Carries bytes from the GUI thread to the shell without blocking on a shell that does not read.
 * queue_shell_write appends to a pane's queue and, if nothing waited before, writes at once; what
 * the descriptor does not take stays in pending until the write notifier calls flush_shell_writes.
 * write_to_pane finds the queue by session, so that its callers share one order with the pane's
 * keys. Without a descriptor or a queue, the bytes go to write_to_shell directly.
 */
#include "view/shell_write.h"

#include <QSocketNotifier>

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

void set_waiting(ShellWriteQueue& queue, bool waiting) {
    if (queue.notifier && queue.notifier->isEnabled() != waiting) queue.notifier->setEnabled(waiting);
}

void drop_pending(ShellWriteQueue& queue) {
    queue.pending.clear();
    queue.sent = 0;
    set_waiting(queue, false);
}

}  // namespace

ShellWriteQueue::ShellWriteQueue() = default;

ShellWriteQueue::~ShellWriteQueue() {
    auto& map = queues_by_session();
    for (auto it = map.begin(); it != map.end();) {
        // The search goes by value, as the session may be gone already. When the last shared_ptr
        // destroys the queue, its weak_ptr has already expired; a newer queue for the same session
        // is alive and stays.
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
        // A new notifier starts enabled, and a writable descriptor would make it fire without
        // pause, so it stays off while nothing waits.
        queue->notifier->setEnabled(false);
        // The queue owns the notifier, so a shared_ptr in its lambda would keep the queue alive
        // for ever.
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
        drop_pending(queue);
        return;
    }
    std::lock_guard<std::mutex> lock(session->writer.mutex);
    while (queue.sent < queue.pending.size()) {
        ssize_t n = ::write(queue.fd.get(), queue.pending.data() + queue.sent,
                            queue.pending.size() - queue.sent);
        if (n > 0) {
            queue.sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Cutting the prefix moves all bytes behind it, so it waits until 1048576 have been
            // sent. With 5000 pending and 4096 taken, sent is 4096 and 904 wait for the notifier.
            if (queue.sent >= kCompactAfter) {
                queue.pending.erase(0, queue.sent);
                queue.sent = 0;
            }
            set_waiting(queue, true);
            return;
        }
        drop_pending(queue);  // the shell side is gone; nothing is retried
        return;
    }
    drop_pending(queue);
}

void queue_shell_write(ShellWriteQueue& queue, std::string_view bytes) {
    if (bytes.empty()) return;
    if (!queue.fd) {
        if (auto session = queue.session.lock()) write_to_shell(*session, bytes);
        return;
    }
    // Asked before the append, after which there would always be bytes waiting.
    const bool was_waiting = queue.sent < queue.pending.size();
    queue.pending.append(bytes);
    // Behind bytes that already wait, the notifier will take these too.
    if (!was_waiting) flush_shell_writes(queue);
}

void write_to_pane(SessionShared& session, std::string_view bytes) {
    auto& map = queues_by_session();
    auto it = map.find(&session);
    if (it != map.end()) {
        if (auto queue = it->second.lock()) {
            queue_shell_write(*queue, bytes);
            return;
        }
    }
    write_to_shell(session, bytes);
}

}  // namespace brisko
