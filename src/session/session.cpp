/*
 * Builds a pane's session and holds the GUI side's helpers for it. spawn_session makes the shared
 * record, opens the pseudo-terminal, starts the shell, then hands the reader, the child and one
 * socket end to a detached thread. From then on the two sides meet only in SessionShared and the
 * socket pair: the listener files titles and query answers, and write_queued_replies later sends
 * those answers to the shell. The order of the spawn steps and of the destructor's releases
 * matters.
 */
#include "session/session.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "config/text.h"

namespace brisko {

namespace {

// The step's message with the reason behind it; any platform failure
// becomes the session's fatal error.
template <class F>
auto run_step(const char* message, F&& step) {
    // Only std::system_error is reworded, with the bare reason of its code; any other exception
    // passes through unchanged. The step's result, void included, is returned as it is.
    try {
        return step();
    } catch (const std::system_error& e) {
        throw std::runtime_error(std::string(message) + ": " + e.code().message());
    }
}

// Used for the terminal state and the pseudo-terminal alike, so both get the same size: 0 becomes
// 1 and 70000 becomes 65535.
std::uint16_t cells_for_pty(std::size_t cells) {
    // Saturate rather than wrap: 65536 columns must not become 0.
    if (cells < 1) return 1;
    if (cells > 0xFFFF) return 0xFFFF;
    return static_cast<std::uint16_t>(cells);
}

term::CursorShape terminal_cursor_shape(CursorShape shape) {
    switch (shape) {
        case CursorShape::beam: return term::CursorShape::Beam;
        case CursorShape::underline: return term::CursorShape::Underline;
        // Leaves the switch for the final return, which also covers a value outside the
        // enumerators.
        case CursorShape::block: break;
    }
    return term::CursorShape::Block;
}

// Starts the thread with every signal blocked, so that no signal handler
// runs on it and no read or send there is ever interrupted.
void start_reader_thread(ReaderThreadContext context) {
    // A new thread inherits the mask of the thread that creates it, so everything is blocked here
    // first and the caller's mask is put back on both the normal and the throwing path. The thread
    // is detached: nobody joins it, and its context keeps what it needs alive.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        std::thread(pty_reader_loop, std::move(context)).detach();
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

SessionShared::SessionShared(std::unique_ptr<term::Term> term, std::shared_ptr<TitleSlot> title,
                             std::shared_ptr<std::atomic<bool>> title_sync_pending,
                             std::shared_ptr<ReplyQueue> replies)
    : terminal(std::move(term)),
      title(std::move(title)),
      title_sync_pending(std::move(title_sync_pending)),
      replies(std::move(replies)) {}

// Runs when the last shared_ptr goes, on whichever thread that is, so nobody can still hold or
// wait for the terminal lock, as destroy() requires. The writer is replaced while the master is
// still open, because its farewell bytes need a live pseudo-terminal.
SessionShared::~SessionShared() {
    terminal.destroy();
    title.reset();
    title_sync_pending.reset();
    writer.value = pty::Writer();  // sends the newline and end-of-file
    master.value.reset();
}

void SessionListener::send_event(term::Event event) { listener_send_event(*this, std::move(event)); }

void listener_send_event(SessionListener& listener, term::Event event) {
    switch (event.kind) {
        case term::EventKind::Title:
            store_title(*listener.title, std::move(event.text));
            return;
        case term::EventKind::PtyWrite:
            // Answers are queued, not written here: this runs while output is being parsed, and
            // the writer belongs to the GUI thread.
            if (is_query_answer(event.text)) queue_reply(*listener.replies, event.text);
            return;
        default:
            // Title resets, clipboard, colour and size queries, the bell and
            // cursor changes have no effect here.
            return;
    }
}

term::Config terminal_config(const Config& config) {
    term::Config out;
    out.scrollback = config.scrollback;
    out.cursor_shape = terminal_cursor_shape(config.cursor_shape);
    out.cursor_blinking = false;
    out.semantic_separators = U",\u2502`|:\"' ()[]{}<>\t";
    out.osc52_copy = true;
    out.osc52_read = false;
    out.keyboard_enhancement = false;
    return out;
}

std::string choose_shell(const Config& config) {
    // A configured shell wins without any check, even when it is an empty string.
    if (config.shell) return *config.shell;
    if (const char* shell = std::getenv("SHELL"); shell && is_valid_utf8(shell)) return shell;
    return "/bin/bash";
}

std::string shell_base_name(const Config& config) {
    std::string shell = choose_shell(config);
    std::size_t slash = shell.rfind('/');
    // "/usr/bin/fish" has its last slash at 8 and gives "fish"; a name without a slash is returned
    // whole.
    return slash == std::string::npos ? shell : shell.substr(slash + 1);
}

std::optional<std::string> cwd_of_pid(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    std::string link = "/proc/" + std::to_string(pid) + "/cwd";
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        // readlink cuts a long target silently and adds no terminator, so a result that fills the
        // buffer may be incomplete and is read again with twice the room. A 300-byte path fills
        // 256 bytes, then fits in 512. A result that still fills 1 MiB gives none.
        if (static_cast<std::size_t>(n) < buffer.size())
            return utf8_lossy(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        if (buffer.size() >= (1u << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

void write_to_shell(SessionShared& session, std::string_view bytes) {
    std::lock_guard<std::mutex> lock(session.writer.mutex);
    session.writer.value.write_all(bytes);
}

void write_queued_replies(SessionShared& session) {
    // The answers are taken out before the blocking write, and release_replies gets the same byte
    // count only once that write has returned.
    std::string replies = take_replies(*session.replies);
    if (replies.empty()) return;
    write_to_shell(session, replies);
    release_replies(*session.replies, replies.size());
}

std::shared_ptr<SessionShared> make_session_shared(const Config& config, std::size_t cols,
                                                   std::size_t rows) {
    auto title = std::make_shared<TitleSlot>();
    auto replies = std::make_shared<ReplyQueue>();
    term::Config term_config = terminal_config(config);
    // The listener and the shared record hold the same title slot and reply queue; with separate
    // ones, nothing the terminal reports would reach the GUI thread.
    auto listener = std::make_unique<SessionListener>(title, replies);
    auto term = std::make_unique<term::Term>(term_config, cells_for_pty(cols), cells_for_pty(rows),
                                             std::move(listener));
    auto title_sync_pending = std::make_shared<std::atomic<bool>>(false);
    return std::make_shared<SessionShared>(std::move(term), title, std::move(title_sync_pending),
                                           replies);
}

Session spawn_session(const Config& config, std::size_t cols, std::size_t rows,
                      std::optional<std::string> cwd, PixelSize pixels) {
    std::uint16_t pty_cols = cells_for_pty(cols);
    std::uint16_t pty_rows = cells_for_pty(rows);
    std::shared_ptr<SessionShared> shared = make_session_shared(config, cols, rows);

    // pty::Size takes rows before columns, the reverse of this function's parameters.
    pty::Pair pair = run_step("openpty failed",
                              [&] { return pty::open_pair(pty::Size{pty_rows, pty_cols, pixels.width, pixels.height}); });

    pty::Command command;
    command.program = choose_shell(config);
    command.env = {{"TERM", "xterm-256color"}};
    command.cwd = std::move(cwd);

    pty::Child child = run_step("spawn shell failed", [&] { return pty::spawn(command, pair.secondary); });
    // 0 stands for an unknown process, which cwd_of_pid answers with none.
    std::uint32_t pid = child.process_id().value_or(0);

    run_step("pty writer", [&] {
        pty::Writer writer = pair.master.take_writer();
        std::lock_guard<std::mutex> lock(shared->writer.mutex);
        shared->writer.value = std::move(writer);
    });

    auto ends = run_step("socketpair", [] {
        int ends[2];
        // Close-on-exec keeps shells started later from inheriting these ends; an inherited copy
        // would hold the connection open after its owner closed it.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) pty::throw_errno();
        return std::pair<pty::Fd, pty::Fd>(pty::Fd(ends[0]), pty::Fd(ends[1]));
    });
    // Named, not bound: lambdas below capture them.
    pty::Fd thread_end = std::move(ends.first);
    pty::Fd gui_end = std::move(ends.second);
    // Only the GUI end changes, so draining it cannot stall the GUI thread; the reader's end still
    // blocks.
    run_step("nonblocking", [&] { pty::set_nonblocking(gui_end.get()); });
    auto wakeup_fd = std::make_unique<pty::Fd>(std::move(gui_end));

    std::shared_ptr<SessionShared> thread_share = shared;
    // Cloned while the pair still owns the master, which is moved into the shared record below.
    pty::Reader reader = run_step("pty reader", [&] { return pair.master.clone_reader(); });
    run_step("failed to spawn thread", [&] {
        start_reader_thread(ReaderThreadContext{std::move(reader), std::move(thread_share),
                                                std::move(child), std::move(thread_end)});
    });

    {
        std::lock_guard<std::mutex> lock(shared->master.mutex);
        shared->master.value = std::move(pair.master);
    }
    // The shell has its own copies by now. If this one stayed open, the reader would never see the
    // end of output after the shell exits, and the ended message would not be sent.
    pair.secondary.reset();
    return Session{std::move(shared), pid, std::move(wakeup_fd)};
}

}  // namespace brisko
