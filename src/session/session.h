#pragma once
// One pane's shell: the pseudo-terminal, the terminal state its output
// builds, and the reader thread that feeds that state and wakes the GUI
// thread through a socket pair, one byte per message:
//
//   'x'  output was parsed (repaint, look at the title, write queued replies)
//   'q'  the shell has ended and was reaped; nothing follows
//
//   reader thread                          GUI thread
//   read pty -> fair lock -> parse -> 'x' ->  notifier: drain, repaint
//   end of output -> wait shell  ->  'q' ->  remove the pane

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "pty/fd.h"
#include "pty/pty.h"
#include "pty/spawn.h"
#include "session/fair_lock.h"
#include "session/title_slot.h"
#include "term/config.h"
#include "term/event.h"
#include "term/term.h"

namespace brisko {

template <class T>
struct Guarded {
    std::mutex mutex;
    T value;
};

// Shared by the pane's GUI-side holders and its reader thread; it lives
// until the last of them lets go. Lock order: terminal before title or
// replies, never the other way.
struct SessionShared {
    FairLock<term::Term> terminal;
    std::shared_ptr<TitleSlot> title;
    // Set while a tab-title sync for the pane is scheduled; GUI thread only.
    std::shared_ptr<std::atomic<bool>> title_sync_pending;
    // The shell's input; a placeholder that discards until the spawn stores
    // the real one. GUI thread only.
    Guarded<pty::Writer> writer;
    // For resizing; empty until the spawn's last step. GUI thread only.
    Guarded<std::optional<pty::Master>> master;
    // Answers to the shell's queries, written by the GUI thread.
    std::shared_ptr<ReplyQueue> replies;

    SessionShared(std::unique_ptr<term::Term> term, std::shared_ptr<TitleSlot> title,
                  std::shared_ptr<std::atomic<bool>> title_sync_pending,
                  std::shared_ptr<ReplyQueue> replies);
    SessionShared(const SessionShared&) = delete;
    SessionShared& operator=(const SessionShared&) = delete;
    // The terminal goes first (its listener holds the title), then the rest
    // in field order.
    ~SessionShared();
};

// What spawn_session hands to the pane view, which takes it apart at once.
struct Session {
    std::shared_ptr<SessionShared> session;
    std::uint32_t pid = 0;                 // the shell; 0 when unknown
    std::unique_ptr<pty::Fd> wakeup_fd;    // GUI end, non-blocking
};

// Owned by the reader thread alone.
struct ReaderThreadContext {
    pty::Reader reader;
    std::shared_ptr<SessionShared> session;
    pty::Child child;
    pty::Fd socket;  // thread's end, blocking
};

// What the terminal state reports through: titles into the TitleSlot,
// query answers into the reply queue, everything else dropped.
class SessionListener final : public term::Listener {
public:
    SessionListener(std::shared_ptr<TitleSlot> title, std::shared_ptr<ReplyQueue> replies)
        : title(std::move(title)), replies(std::move(replies)) {}
    void send_event(term::Event event) override;

    std::shared_ptr<TitleSlot> title;
    std::shared_ptr<ReplyQueue> replies;
};

void listener_send_event(SessionListener& listener, term::Event event);

// A pane's size in pixels as the pseudo-terminal is told it; 0 x 0 when
// unknown.
struct PixelSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// Starts the shell on a new pseudo-terminal of cols x rows cells and the
// given pixels, in cwd when that names a directory, with its reader thread
// running. Only config.shell, config.scrollback and config.cursor_shape are
// read. Throws std::runtime_error "<step>: <reason>", e.g.
// "spawn shell failed: No such file or directory".
Session spawn_session(const Config& config, std::size_t cols, std::size_t rows,
                      std::optional<std::string> cwd, PixelSize pixels = {});

// The shell spawn_session starts: the configured one, else $SHELL when it is
// valid UTF-8 (even empty), else /bin/bash.
std::string choose_shell(const Config& config);
// Its name after the last "/", for tab titles.
std::string shell_base_name(const Config& config);
// The working directory of a process, from /proc; none for pid 0 or when the
// link cannot be read. Invalid UTF-8 becomes U+FFFD.
std::optional<std::string> cwd_of_pid(std::uint32_t pid);

// The shared record with its terminal state of cols x rows cells, listener,
// placeholder writer and empty master: the first steps of spawn_session.
std::shared_ptr<SessionShared> make_session_shared(const Config& config, std::size_t cols,
                                                   std::size_t rows);

// The terminal settings a session starts with.
term::Config terminal_config(const Config& config);

// The reader thread's body.
void pty_reader_loop(ReaderThreadContext context);

// Writes every byte to the shell under the writer mutex; errors are dropped.
void write_to_shell(SessionShared& session, std::string_view bytes);
// Writes the answers queued for the shell, if any, blocking until they are
// written.
void write_queued_replies(SessionShared& session);

}  // namespace brisko
