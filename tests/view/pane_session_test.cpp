// A pane over a real /bin/sh: output reaches the painted image, resizing
// reaches the pseudo-terminal, the end of the shell reaches the host, keys
// and pastes reach the program as the right bytes, a stopped program does
// not stop the window, and closed panes give back their descriptors.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "view_fixture.h"

namespace brisko {
namespace {

using namespace std::chrono_literals;
using test::PaneFixture;
using test::wait_until;

// The whole string travels as the text of one key press with key code 0 and no modifiers, so a
// command needs its own "\r" at the end to stand for Enter.
void type(PaneFixture& pane, std::string_view text) {
    pane.send(vexabind::KeyEvent{std::string(text), 0, 0, true, false});
}

// Looks at the screen as it is now and does not wait, so callers poll it through wait_until. Rows
// are joined by a newline, which lets a needle such as "\n10 40" demand the start of a row.
bool screen_has(PaneFixture& pane, std::string_view needle) {
    return test::screen_text(*pane.entry.session).find(needle) != std::string::npos;
}

// A file that does not exist yet reads as an empty string, so a poll may begin before the shell
// has created it. Binary mode keeps every byte as it was written.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Counts the entries of /proc/self/fd except "." and "..". With 0, 1 and 2 open the listing has
// four entries, because reading it takes a descriptor too, and the result is 3.
int open_descriptors() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count - 1;  // the directory's own
}

TEST(PaneSession, OutputIsPaintedAndResizeReachesThePty) {
    PaneFixture pane;
    pane.open_shell(40, 10);
    // The command's own echo shows the escape text, the output a red block.
    type(pane, "printf '\\033[41m%s\\033[0m\\n' '      '; stty size\r");
    // stty prints rows before columns. It runs after printf, so once its answer is on the screen
    // the red block is there as well. The typed command line does not contain the needle and
    // cannot end the wait early.
    ASSERT_TRUE(wait_until([&] { return screen_has(pane, "\n10 40"); })) << test::screen_text(*pane.entry.session);
    QImage image = pane.render();
    bool red = false;
    // The block is made of spaces, so its pixels are pure background and can be compared exactly
    // with palette entry 1, the colour that escape 41 selects. The scroll bar's strip is left out
    // of the search.
    for (int y = 0; y < image.height() && !red; ++y)
        for (int x = 0; x < image.width() - kScrollBarWidth; ++x)
            if (image.pixelColor(x, y) == test::qcolor(dark_default_scheme.palette[1])) red = true;
    EXPECT_TRUE(red);
    EXPECT_GT(pane.host->outputs, 0);

    // The width is exactly 25 cells of 8 pixels beside the scroll bar. The height of 117 pixels
    // holds 7 rows of 16 with 5 left over, and that partial row must not count.
    pane.entry.paint_widget->resize(25 * 8 + kScrollBarWidth, 7 * 16 + 5);
    EXPECT_EQ(pane.entry.session->terminal.lock()->columns(), 25);
    EXPECT_EQ(pane.entry.session->terminal.lock()->screen_lines(), 7);
    // The checks above see only the terminal's grid; stty asks the pseudo-terminal itself, so its
    // answer shows that the new size went all the way through.
    type(pane, "clear; stty size\r");
    EXPECT_TRUE(wait_until([&] { return screen_has(pane, "7 25"); })) << test::screen_text(*pane.entry.session);
}

TEST(PaneSession, ExitAsksForRemovalAndReleasesThePane) {
    PaneFixture pane;
    pane.open_shell(40, 10);
    // Watches the session without owning it; a shared pointer here would keep it from ever
    // expiring.
    std::weak_ptr<SessionShared> session = pane.entry.session;
    type(pane, "exit\r");
    ASSERT_TRUE(wait_until([&] { return pane.host->ended > 0; }));
    EXPECT_EQ(pane.host->ended_session, session.lock().get());
    // The fixture's own share has to go first, or the session would outlive the widget and the
    // wait below would time out.
    pane.entry.session.reset();
    // The host deleted the widget; with it go the handlers and the session.
    EXPECT_TRUE(wait_until([&] { return session.expired() && !pane.entry.paint_widget; }));
    QApplication::processEvents();
    EXPECT_EQ(pane.host->ended, 1);  // the notifier is off: no second report
}

// A pane whose shell has become `cat > file` in raw mode: every byte the
// pane sends lands in the file unchanged.
struct RawSink : PaneFixture {
    std::string path;
    explicit RawSink(std::string_view before_cat = "") {
        // The process id and a running counter give each sink its own file, so bytes from an
        // earlier sink never mix with those of a later one.
        path = (std::filesystem::temp_directory_path() / ("brisko-view-" + std::to_string(::getpid()) + "-" +
                                                          std::to_string(counter()++)))
                   .string();
        open_shell(40, 10);
        // The shell joins re''ady into "ready", while the echoed command line still shows the
        // quotes, so the wait below is met by the output alone. before_cat runs once raw mode is
        // on, so a terminal's answer to it is left for cat to read. exec keeps the process id, so
        // shell_pid then names cat.
        type(*this, "stty raw -echo; echo re''ady; " + std::string(before_cat) + "exec cat > " + path + "\r");
        if (!wait_until([&] { return screen_has(*this, "ready"); }))
            ADD_FAILURE() << test::screen_text(*entry.session);
        // Let cat open its file and the pane act on what the shell wrote.
        const auto until = std::chrono::steady_clock::now() + 150ms;
        wait_until([&] { return std::chrono::steady_clock::now() > until; });
    }
    ~RawSink() { std::filesystem::remove(path); }
    static int& counter() {
        static int n = 0;
        return n;
    }
    // Everything received, once the end marker has arrived.
    std::string received() {
        // The marker goes the same way as the keys before it, so once it ends the file everything
        // sent earlier has landed: "a#END#" gives "a". Call this once per sink, since the file
        // keeps the marker and a second call could return too early or with the old marker inside.
        // Typing it also clears a selection.
        type(*this, "#END#");
        wait_until([&] { return read_file(path).ends_with("#END#"); });
        std::string all = read_file(path);
        // After a timeout the prefix makes the caller's comparison fail and still shows what did
        // arrive.
        return all.ends_with("#END#") ? all.substr(0, all.size() - 5) : "(incomplete) " + all;
    }
    // Selects columns 0 to 3 of the top line, both ends included, by calling the terminal directly
    // and so without any mouse event.
    void select_something() {
        auto term = entry.session->terminal.lock();
        term->selection_start(term::SelectionKind::Simple, term::Point{term::Line{0}, term::Column{0}},
                              term::Side::Left);
        term->selection_update(term::Point{term::Line{0}, term::Column{3}}, term::Side::Right);
    }
    bool has_selection() { return entry.session->terminal.lock()->selection_exists(); }
};

constexpr std::uint32_t kShift = Qt::ShiftModifier;
constexpr std::uint32_t kCtrl = Qt::ControlModifier;
constexpr std::uint32_t kAlt = Qt::AltModifier;

TEST(PaneKeyRoad, KeysReachTheProgramAsBytes) {
    RawSink sink;
    struct Case {
        const char* name;
        vexabind::PaintWidgetEvent event;
        // What the event should add to the file; empty when nothing may be sent.
        std::string bytes;
        bool with_selection;
        // Looked at only when with_selection is set. Plain text and Escape drop the selection,
        // while Ctrl+C, a key release and a committed input method text leave it.
        bool selection_kept;
    } cases[] = {
        {"plain text", vexabind::KeyEvent{"a", Qt::Key_A, 0, true, false}, "a", true, false},
        {"release", vexabind::KeyEvent{"b", Qt::Key_B, 0, false, false}, "", true, true},
        {"escape", vexabind::KeyEvent{"\x1b", Qt::Key_Escape, 0, true, false}, "\x1b", true, false},
        {"ctrl+c", vexabind::KeyEvent{"\x03", Qt::Key_C, kCtrl, true, false}, "\x03", true, true},
        {"bound copy", vexabind::KeyEvent{"\x03", Qt::Key_C, kCtrl | kShift, true, false}, "", true, true},
        {"bound next tab", vexabind::KeyEvent{"", Qt::Key_Right, kShift, true, false}, "", false, false},
        {"control alone", vexabind::KeyEvent{"", Qt::Key_Control, kCtrl, true, false}, "", true, true},
        {"delete", vexabind::KeyEvent{"\x7f", Qt::Key_Delete, 0, true, false}, "\x1b[3~", false, false},
        {"backspace", vexabind::KeyEvent{"\x08", Qt::Key_Backspace, 0, true, false}, "\x7f", false, false},
        {"alt+x", vexabind::KeyEvent{"x", Qt::Key_X, kAlt, true, false}, "\x1bx", false, false},
        {"e acute", vexabind::KeyEvent{"\xc3\xa9", Qt::Key_Eacute, 0, true, false}, "\xc3\xa9", false, false},
        {"f1", vexabind::KeyEvent{"", Qt::Key_F1, 0, true, false}, "", false, false},
        {"ime commit", vexabind::ImeEvent{"\xe4\xb8\xad\xe6\x96\x87", ""}, "\xe4\xb8\xad\xe6\x96\x87", true, true},
        {"ime preedit", vexabind::ImeEvent{"", "\xe4\xb8\xad"}, "", false, false},
    };
    std::string expected;
    for (Case& c : cases) {
        // Made anew for each case that wants one, since an earlier case may have cleared it.
        if (c.with_selection) sink.select_something();
        sink.send(c.event);
        expected += c.bytes;
        if (c.with_selection) {
            EXPECT_EQ(sink.has_selection(), c.selection_kept) << c.name;
        }
    }
    EXPECT_EQ(sink.received(), expected);
    // The bound copy is also a shortcut, yet it does not show up among the host's actions; only
    // the tab change does.
    EXPECT_EQ(sink.host->actions, std::vector<Action>{Action::next_tab});
}

TEST(PaneKeyRoad, CursorModeAndScrollToBottom) {
    RawSink sink;
    auto up = vexabind::KeyEvent{"", Qt::Key_Up, 0, true, false};
    sink.send(up);
    // Application cursor mode: plain Up changes from "\x1b[A" to "\x1bOA", while Shift+Up keeps
    // the long form "\x1b[1;2A". The text is fed to the terminal and not to the shell, so cat
    // receives none of it.
    test::feed(*sink.entry.session, "\x1b[?1h");
    sink.send(up);
    sink.send(vexabind::KeyEvent{"", Qt::Key_Up, kShift, true, false});
    // Scrolled back: a key without bytes stays there, a key with bytes comes down.
    std::string lines;
    // Thirty line ends on a screen of 10 rows push at least 21 lines into the history, enough room
    // to scroll back by 5.
    for (int i = 0; i < 30; ++i) lines += "x\r\n";
    test::feed(*sink.entry.session, lines);
    sink.entry.session->terminal.lock()->scroll_display(5);
    sink.send(vexabind::KeyEvent{"", Qt::Key_F2, 0, true, false});
    EXPECT_EQ(sink.entry.session->terminal.lock()->display_offset(), 5u);
    sink.send(vexabind::KeyEvent{"q", Qt::Key_Q, 0, true, false});
    EXPECT_EQ(sink.entry.session->terminal.lock()->display_offset(), 0u);
    EXPECT_EQ(sink.received(), "\x1b[A\x1bOA\x1b[1;2Aq");
}

TEST(PaneSession, QueryAnswersReachTheShell) {
    RawSink sink("printf '\\033[c'; ");
    const std::string received = sink.received();
    // The query asks for the terminal's device attributes. Only the frame of the answer is
    // checked, so the attributes themselves may change.
    EXPECT_TRUE(received.starts_with("\x1b[?") && received.ends_with("c")) << ::testing::PrintToString(received);
}

std::size_t count_of(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// A burst of queries, written before the program reads any answer, is
// answered in full, as xterm answers it.
TEST(PaneSession, ABurstOfTenThousandQueriesIsAnsweredInFull) {
    RawSink sink("printf '\\033[c%.0s' $(seq 10000); ");
    const std::string received = sink.received();
    EXPECT_EQ(count_of(received, "\x1b[?62;22c"), 10000u) << received.size() << " bytes";
}

// A program that floods queries and never reads its input gets answers only
// up to the reply bound, however long it goes on; the pane keeps painting,
// and once the program is gone, the next program gets those answers and
// then what is typed.
TEST(PaneSession, AQueryFloodFromAProgramThatNeverReadsStaysBounded) {
    PaneFixture pane;
    pane.open_shell(40, 10);
    const std::string base = (std::filesystem::temp_directory_path() /
                              ("brisko-flood-" + std::to_string(::getpid())))
                                 .string();
    type(pane, "stty raw -echo; yes \"$(printf '\\033[c')\" & echo $! > " + base +
                   ".pid; wait; printf 'flood-''over'; exec cat > " + base + ".out\r");
    ReplyQueue& replies = *pane.entry.session->replies;
    ASSERT_TRUE(wait_until([&] { return replies_waiting(replies) + 64 > ReplyQueue::kLimit; }, 60s))
        << replies_waiting(replies);
    // Many more chunks of queries parsed and announced: the answers waiting
    // stay within the bound.
    const int outputs = pane.host->outputs;
    ASSERT_TRUE(wait_until([&] {
        EXPECT_LE(replies_waiting(replies), ReplyQueue::kLimit);
        return pane.host->outputs > outputs + 200;
    }, 60s));
    EXPECT_FALSE(pane.render().isNull());

    pid_t flood = 0;
    std::ifstream(base + ".pid") >> flood;
    std::filesystem::remove(base + ".pid");
    ASSERT_GT(flood, 0);
    ASSERT_EQ(::kill(flood, SIGKILL), 0);
    // Once the shell's own output shows, every query has been parsed; its
    // answer, if kept, goes ahead of what is typed now (as the wake-up
    // handler sends it before the pane can show that output).
    ASSERT_TRUE(wait_until([&] { return screen_has(pane, "flood-over"); }, 60s));
    write_replies_to_pane(*pane.entry.session);
    type(pane, "#END#");
    const bool ended = wait_until([&] { return read_file(base + ".out").ends_with("#END#"); }, 60s);
    std::string received = read_file(base + ".out");
    std::filesystem::remove(base + ".out");
    ASSERT_TRUE(ended) << received.size() << " bytes";
    received.resize(received.size() - 5);
    // Whole answers, no more than the bound and what the kernel buffers.
    const std::string da1 = "\x1b[?62;22c";
    EXPECT_EQ(count_of(received, da1) * da1.size(), received.size());
    EXPECT_LE(received.size(), ReplyQueue::kLimit + 512 * 1024);
    EXPECT_EQ(replies_waiting(replies), 0u);
}

TEST(PaneSession, FocusGoesToTheHost) {
    PaneFixture pane;
    pane.open_detached();
    pane.send(vexabind::FocusEvent{true});
    pane.send(vexabind::FocusEvent{false});
    pane.send(vexabind::FocusEvent{true});
    EXPECT_EQ(pane.host->focus_ins, 2);
    EXPECT_EQ(pane.host->focus_outs, 1);
}

TEST(PaneKeyRoad, PasteAndCopy) {
    RawSink sink;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const vexabind::KeyEvent paste{"\x16", Qt::Key_V, kCtrl | kShift, true, false};
    clipboard->setText("ls\n");
    sink.send(paste);
    test::feed(*sink.entry.session, "\x1b[?2004h");
    clipboard->setText("a\x1b[201~b");
    sink.send(paste);
    clipboard->setText("");
    sink.send(paste);
    // The first paste goes out as it is, since bracketed paste is still off. The second is wrapped
    // in the 200 and 201 markers and loses its escape byte, so the end marker inside the text
    // cannot close the paste early. The empty clipboard sends nothing, not even a pair of markers.
    EXPECT_EQ(sink.received(), "ls\n\x1b[200~a[201~b\x1b[201~");

    // Copy puts the selection on the clipboard; no selection leaves it alone.
    clipboard->setText("kept");
    sink.entry.session->terminal.lock()->selection_clear();
    sink.send(vexabind::KeyEvent{"\x03", Qt::Key_C, kCtrl | kShift, true, false});
    EXPECT_EQ(clipboard->text().toStdString(), "kept");
    // Clearing and homing puts "hello" on the top line, where select_something takes its first
    // four characters.
    test::feed(*sink.entry.session, "\x1b[2J\x1b[Hhello");
    sink.select_something();
    sink.send(vexabind::KeyEvent{"\x03", Qt::Key_C, kCtrl | kShift, true, false});
    EXPECT_EQ(clipboard->text().toStdString(), "hell");
}

TEST(PaneKeyRoad, LargePasteIntoAStoppedProgramKeepsTheWindowAnswering) {
    RawSink sink;
    ASSERT_NE(sink.entry.shell_pid, 0u);
    const pid_t cat = static_cast<pid_t>(sink.entry.shell_pid);  // the shell became cat
    // 4 MiB is far more than a pseudo-terminal buffers, so most of it must wait while cat is
    // stopped. The fixed seed repeats the same text on every run, and random letters make a lost
    // or swapped piece visible. A line ends at every hundredth character.
    std::string text(4 << 20, '\0');
    std::mt19937 random(7);
    for (char& c : text) c = static_cast<char>('a' + random() % 26);
    for (std::size_t i = 99; i < text.size(); i += 100) text[i] = '\n';
    QGuiApplication::clipboard()->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));

    ASSERT_EQ(::kill(cat, SIGSTOP), 0);
    sink.send(vexabind::KeyEvent{"\x16", Qt::Key_V, kCtrl | kShift, true, false});
    // The paste is queued, not written: the event loop goes on.
    bool answered = false;
    // Fires only if control returns to the event loop, which a blocking write would prevent.
    QTimer::singleShot(0, [&] { answered = true; });
    EXPECT_TRUE(wait_until([&] { return answered; }, 2s));
    sink.send(vexabind::KeyEvent{"z", Qt::Key_Z, 0, true, false});  // queued behind the paste
    ASSERT_EQ(::kill(cat, SIGCONT), 0);
    // The extra byte is the "z". This long wait comes before received(), which waits for its
    // marker without a longer limit of its own.
    EXPECT_TRUE(wait_until([&] { return read_file(sink.path).size() >= text.size() + 1; }, 60s));
    const std::string received = sink.received();
    ASSERT_EQ(received.size(), text.size() + 1);
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(received == text + "z");
}

TEST(PaneSession, FailedBuildHangsUpTheNewShell) {
    Session spawned = spawn_session(test::sh_config(), 80, 24, std::nullopt);
    const pid_t pid = static_cast<pid_t>(spawned.pid);
    ASSERT_NE(pid, 0);
    // Leaves spawned with a process id but a null session. Holding the session here also means
    // that the hangup cannot come from its last owner letting go.
    std::shared_ptr<SessionShared> kept = std::move(spawned.session);  // the build then fails
    auto host = std::make_shared<test::RecordingHost>();
    QWidget container;
    EXPECT_THROW(create_pane_view(test::make_context(host), &container, 1, std::move(spawned)),
                 std::invalid_argument);
    // The shell hung up and its reader reaped it.
    EXPECT_TRUE(wait_until([&] { return ::kill(pid, 0) != 0; }, 10s));
    EXPECT_TRUE(container.findChildren<QWidget*>().isEmpty());
}

// Thirty rounds of 20 panes share one host and container. A single descriptor lost per pane would
// leave the final count 600 too high.
TEST(PaneSession, SixHundredPanesGiveBackTheirDescriptors) {
    const int before = open_descriptors();
    auto host = std::make_shared<test::RecordingHost>();
    QWidget container;
    for (int round = 0; round < 30; ++round) {
        std::vector<QPointer<vexabind::VexaPaintWidget>> widgets;
        std::vector<pid_t> pids;
        for (int i = 0; i < 20; ++i) {
            PaneEntry entry = create_pane_view(test::make_context(host, test::sh_config()), &container,
                                               static_cast<std::uint64_t>(i + 1),
                                               spawn_session(test::sh_config(), 80, 24, std::nullopt));
            // A QPointer turns null if the host has already deleted the widget, and deleting null
            // below does nothing. The entry itself goes at the end of each pass, so the test keeps
            // no session alive.
            widgets.push_back(entry.paint_widget);
            pids.push_back(static_cast<pid_t>(entry.shell_pid));
        }
        for (pid_t pid : pids) ::kill(pid, SIGHUP);
        // The host's count runs on over the rounds, so the goal is set from its current value: 20
        // in the first round, 40 in the second.
        const int target = host->ended + 20;
        ASSERT_TRUE(wait_until([&] { return host->ended >= target; }, 30s)) << round;
        for (auto& widget : widgets) delete widget.data();
        QApplication::processEvents();
    }
    // Reader threads let go of their ends just after their last byte.
    EXPECT_TRUE(wait_until([&] { return open_descriptors() <= before; }, 10s))
        << before << " -> " << open_descriptors();
}

}  // namespace
}  // namespace brisko
