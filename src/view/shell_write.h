#pragma once
// Bytes for a pane's shell, written without ever blocking the GUI thread.
//
// A shell that reads slowly (or is stopped) fills the pseudo-terminal's
// input buffer; a blocking write would then freeze the whole window. So each
// pane keeps a queue: bytes go out at once as far as the pseudo-terminal
// takes them, the rest waits, in order, and a write notifier on the master
// sends more whenever there is room again.
//
// The queue writes through its own duplicate of the master, which shares the
// master's open file description: setting O_NONBLOCK here makes the reader
// thread's reads non-blocking too, and the reader waits with poll when a
// read finds nothing.
//
// What the user sends (keys, pastes, mouse reports) is never dropped. Answers
// to the program's queries wait in the same order, but count against the
// session's reply bound until written, so a program that floods queries and
// never reads gets no more answers than the bound holds.

#include <QPointer>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "pty/fd.h"

class QSocketNotifier;

namespace brisko {

struct SessionShared;

// Bytes for the shell: what the user sends, or answers to the program's
// queries.
enum class ShellBytes { input, replies };

struct ShellWriteQueue {
    // A stretch of pending bytes of one kind.
    struct Run {
        std::size_t size;
        ShellBytes kind;
    };

    std::weak_ptr<SessionShared> session;  // for the writer mutex and the reply bound
    pty::Fd fd;                            // non-blocking duplicate of the master; invalid: use the writer
    std::string pending;                   // bytes not yet taken, from `sent` on
    std::size_t sent = 0;
    std::deque<Run> runs;                  // the kinds of pending[sent..], in order
    std::unique_ptr<QSocketNotifier> notifier;  // write readiness; enabled while bytes wait

    ShellWriteQueue();
    ~ShellWriteQueue();
    ShellWriteQueue(const ShellWriteQueue&) = delete;
    ShellWriteQueue& operator=(const ShellWriteQueue&) = delete;
};

// The queue of a session whose master is present, with its notifier; a
// session without a master gets a queue that writes through the session's
// writer (which discards until a shell exists). Registers the queue so that
// write_to_pane can find it by session. GUI thread only.
std::shared_ptr<ShellWriteQueue> make_shell_write_queue(const std::shared_ptr<SessionShared>& session);

// The one road of bytes to a pane's shell: appended behind whatever still
// waits, then written as far as the pseudo-terminal accepts without
// blocking. Errors are discarded (the queue is dropped: the shell is gone).
// Replies must come from the session's reply queue (take_replies): they are
// released from its bound as they are written or dropped.
void queue_shell_write(ShellWriteQueue& queue, std::string_view bytes, ShellBytes kind = ShellBytes::input);
// Writes what waits; called when the master is writable again.
void flush_shell_writes(ShellWriteQueue& queue);

// Bytes for the shell of a session, through its pane's queue; a session that
// no pane holds falls back to the blocking write_to_shell.
void write_to_pane(SessionShared& session, std::string_view bytes);
// The answers the session's terminal has prepared, behind what waits for its
// pane's shell. GUI thread, after output was parsed.
void write_replies_to_pane(SessionShared& session);

}  // namespace brisko
