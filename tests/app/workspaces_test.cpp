// The whole window over real shells (/bin/sh) on the offscreen platform:
// tabs opened, titled, moved, closed and removed as their shells end.
#include "app/app_host.h"
#include "app/application.h"
#include "app/translation.h"
#include "app/pane_widgets.h"
#include "app/workspaces.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "binding/vexabind.h"
#include "session/session.h"
#include "app_fixture.h"

namespace brisko {
namespace {

using test::settle;
using test::wait_for;

// Fixture for the tests that need a whole window. Each test owns a temporary configuration
// directory and one AppState; open() fills the state, and TearDown ends the shells and frees the
// window. The accessors below take a read access to the workspace list and return a copy or a
// shared pointer, so the access is over when they return. That matters because the list refuses a
// writer while a reader is held, and waiting on the event loop lets such writers run.
class Window : public ::testing::Test {
protected:
    // The variables have to be set before open(), because a shell inherits the environment it is
    // started with. A test may call TearDown and SetUp again to get a second window: home_ is a
    // member, so its files are still there in the next round.
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        setenv("XDG_CONFIG_HOME", home_.path().toUtf8().constData(), 1);
        setenv("SHELL", "/bin/sh", 1);
        setenv("PS1", "$ ", 1);
        // An interactive sh reads the file named by ENV at its start; without it the shells behave
        // alike on every machine.
        unsetenv("ENV");
    }

    // A test that ends before open() has no workspaces, so there is nothing to close. Otherwise
    // the order is: end the shells, wait until the list is empty, delete the window, then drop the
    // shared state.
    void TearDown() override {
        if (!app_.workspaces)
            return;
        // The count is taken once and the loop walks fixed indices. This relies on entries leaving
        // the list while the event loop runs in the wait below, not inside close_workspace.
        std::uint64_t count = workspace_count();
        for (std::uint64_t i = 0; i < count; ++i)
            close_workspace(*app_.workspaces, i);
        EXPECT_TRUE(wait_for([&] { return workspace_count() == 0; }));
        // The label style is not the bar's: it lives as long as the process
        // would, so a test that makes many windows frees each one's itself.
        QStyle* style = app_.tab_bar ? app_.tab_bar->style() : nullptr;
        // QWidget::style() gives the application's style when the widget has none of its own. That
        // one belongs to QApplication and must not be deleted here.
        if (style == QApplication::style())
            style = nullptr;
        // The style pointer was fetched before this line because the tab bar cannot be asked once
        // the window is gone. The style itself is deleted after the window, so no widget is left
        // using a dead style.
        delete app_.main_window.data();
        delete style;
        // Work still queued in the event loop gets a chance to run before the state is dropped.
        settle(50);
        drop_app_state(std::move(app_));
    }

    // Builds the window and waits until the first workspace is in the list. Files such as
    // state.toml and the working directory must be prepared before the call. A failing ASSERT
    // inside a helper leaves only the helper, so the calling test carries on after it.
    void open(Config config = config_default(), std::vector<std::string> args = {}) {
        app_ = build_window(std::move(config), args);
        ASSERT_TRUE(wait_for([&] { return workspace_count() >= 1; }));
    }

    std::uint64_t workspace_count() const {
        const auto items = app_.workspaces->read();
        return items->size();
    }

    int tab_count() const { return app_.tab_bar->count(); }
    std::string tab_text(int i) const { return vexabind::tab_bar_tab_text(app_.tab_bar, i); }

    // The session of pane `pane` of workspace `index`.
    std::shared_ptr<SessionShared> session_of(std::uint64_t index, std::size_t pane = 0) const {
        const auto items = app_.workspaces->read();
        // The pane number is checked by at(), which throws when it is too large; the workspace
        // index is not checked and must be below workspace_count().
        return (*items)[index].panes.at(pane).session;
    }
    std::uint32_t pid_of(std::uint64_t index, std::size_t pane = 0) const {
        const auto items = app_.workspaces->read();
        return (*items)[index].panes.at(pane).shell_pid;
    }
    std::uint64_t pane_id_of(std::uint64_t index, std::size_t pane = 0) const {
        const auto items = app_.workspaces->read();
        return (*items)[index].panes.at(pane).pane_id;
    }
    std::uint64_t focused_of(std::uint64_t index) const {
        const auto items = app_.workspaces->read();
        return (*items)[index].focused;
    }

    // The text arrives as if typed, so a command runs only when it ends in a newline. Escapes such
    // as \\033 are sent as a backslash and digits, and the shell's own printf turns them into the
    // control byte.
    void type(std::uint64_t index, const std::string& text, std::size_t pane = 0) {
        write_to_shell(*session_of(index, pane), text);
    }

    // The shell at index is ready when it has answered a command.
    void wait_for_shell(std::uint64_t index, std::size_t pane = 0) {
        // The process id keeps the markers of different shells apart: a shell with id 4242 creates
        // ready-4242. A second call for the same shell is satisfied by the file already there.
        const std::string marker = home_.filePath("ready-").toStdString() +
                                   std::to_string(pid_of(index, pane));
        // The quotes keep a path with spaces in one piece for the shell.
        type(index, "touch '" + marker + "'\n", pane);
        ASSERT_TRUE(wait_for([&] { return QFile::exists(QString::fromStdString(marker)); }))
            << "shell " << index << " did not answer";
    }

    // Asks for a tab the way the window does and waits for exactly one more workspace. The tests
    // count on the new tab being the last one and the current one.
    void new_tab() {
        const std::uint64_t before = workspace_count();
        on_new_tab_requested(app_);
        ASSERT_TRUE(wait_for([&] { return workspace_count() == before + 1; }));
    }

    // Declared before app_, so it is destroyed after it and the directory outlives the state that
    // was built from it.
    QTemporaryDir home_;
    AppState app_;
};

TEST_F(Window, StartsWithOneTabNamedAfterTheShell) {
    open();
    EXPECT_EQ(tab_count(), 1);
    // With no title from the shell yet, the tab shows the last part of the shell's path: /bin/sh
    // gives "sh".
    EXPECT_EQ(tab_text(0), "sh");
    EXPECT_EQ(app_.current_tab->index, 0u);
    EXPECT_EQ(focused_of(0), pane_id_of(0));
    EXPECT_TRUE(app_.main_window->isVisible());
    EXPECT_EQ(app_.main_window->windowTitle(), "brisko");
    // The checks above would also pass with a shell that hangs; an answered command shows that
    // input reaches it and it runs.
    wait_for_shell(0);
}

TEST_F(Window, StartDirectoryFromTheCommandLineAndNewTabsInTheFocusedDirectory) {
    const QString start = home_.filePath("start");
    const QString later = home_.filePath("later dir");
    ASSERT_TRUE(QDir().mkpath(start));
    ASSERT_TRUE(QDir().mkpath(later));
    open(config_default(), {"--bogus", "file://" + start.toStdString()});
    EXPECT_EQ(cwd_of_pid(pid_of(0)), start.toStdString());

    // The new tab starts where the focused shell is now, not where it began.
    type(0, "cd '" + later.toStdString() + "'\n");
    // The shell changes directory in its own time. Without this wait the new tab could be opened
    // while the old directory is still the focused shell's.
    ASSERT_TRUE(wait_for([&] { return cwd_of_pid(pid_of(0)) == later.toStdString(); }));
    new_tab();
    EXPECT_EQ(tab_count(), 2);
    EXPECT_EQ(app_.current_tab->index, 1u);
    EXPECT_EQ(app_.tab_bar->currentIndex(), 1);
    EXPECT_EQ(cwd_of_pid(pid_of(1)), later.toStdString());
}

// Named on the command line or being the directory brisko starts in.
TEST_F(Window, AStartDirectoryThatIsNotUtf8IsUsedAsItsBytes) {
    // The bytes 0xff and 0xfe do not occur in UTF-8, so a detour through QString would change the
    // name. That is why the path stays a std::string and mkdir() is called directly.
    const std::string dir = home_.path().toStdString() + "/odd\xff\xfe name";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    const std::filesystem::path before = std::filesystem::current_path();
    for (const bool from_argument : {true, false}) {
        if (from_argument) {
            open(config_default(), {"--work-directory=" + dir});
        } else {
            // The working directory belongs to the whole process, so it is changed just around
            // open() and put back before anything else can depend on it.
            std::filesystem::current_path(dir);
            open();
            std::filesystem::current_path(before);
        }
        char target[4096];
        const std::string link = "/proc/" + std::to_string(pid_of(0)) + "/cwd";
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
        ASSERT_GT(n, 0);
        // readlink() adds no terminating zero, so the string is built from the returned length.
        EXPECT_EQ(std::string(target, static_cast<std::size_t>(n)), dir)
            << (from_argument ? "named" : "current");
        // The second round needs a window of its own. The directory made above lies in home_,
        // which both calls leave in place.
        TearDown();
        SetUp();
    }
}

// -w takes its directory as it is; one that does not exist starts the shell
// at home, not in the directory brisko was started from.
TEST_F(Window, AMissingStartDirectoryStartsTheShellAtHome) {
    const QString home = home_.filePath("home");
    const QString elsewhere = home_.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // HOME is changed for the time of open() alone: the shell keeps the value it was started with,
    // while later tests see the old one.
    const QByteArray old_home = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());
    const std::filesystem::path before = std::filesystem::current_path();
    // The working directory is deliberately neither the home nor the missing one, so a shell that
    // simply stayed where the process was would be told apart from one that went home.
    std::filesystem::current_path(elsewhere.toStdString());
    open(config_default(), {"-w", home_.filePath("no such dir").toStdString()});
    std::filesystem::current_path(before);
    qputenv("HOME", old_home);
    EXPECT_EQ(cwd_of_pid(pid_of(0)), home.toStdString());
}

TEST_F(Window, ShellTitlesReachTheTabOfTheirFocusedPaneOnly) {
    open();
    new_tab();  // tab 1 is current; tab 0 runs in the background
    wait_for_shell(0);
    // ESC ] 0 ; text BEL is the terminal sequence that sets the window title; here it comes from
    // the shell of a tab that is not current.
    type(0, "printf '\\033]0;background\\007'\n");
    ASSERT_TRUE(wait_for([&] { return tab_text(0) == "background"; }));
    EXPECT_EQ(tab_text(1), "sh");

    // Split tab 1: the new pane is focused, the old one writes a title.
    ASSERT_TRUE(split_pane(app_, pane_id_of(1), Orientation::side_by_side));
    // A split puts the new pane second in the list and gives it the focus, so pane 0 is the
    // unfocused one from here on.
    ASSERT_EQ(focused_of(1), pane_id_of(1, 1));
    wait_for_shell(1, 0);
    type(1, "printf '\\033]0;unfocused\\007'\n", 0);
    // The tab is expected not to change, so there is nothing on it to wait for. The wait is on the
    // session's own title instead, which shows that the sequence was read.
    ASSERT_TRUE(wait_for([&] { return read_title(*session_of(1, 0)->title).has_value(); }));
    settle(200);  // well past the 30 ms sync
    EXPECT_EQ(tab_text(1), "sh");
    // The cleared flag tells a sync that ran and chose not to write from one that has not run yet;
    // the unchanged tab text alone could mean either.
    EXPECT_FALSE(session_of(1, 0)->title_sync_pending->load()) << "the sync ran";

    // The focused pane's title goes in; focusing the other pane shows its own.
    wait_for_shell(1, 1);
    type(1, "printf '\\033]0;focused\\007'\n", 1);
    ASSERT_TRUE(wait_for([&] { return tab_text(1) == "focused"; }));
    // Recording the focus puts the stored title of that pane on the tab within the call, so the
    // text is read without a wait. "unfocused" had been kept in the session all along.
    record_pane_focus(app_, pane_id_of(1, 0), session_of(1, 0));
    EXPECT_EQ(focused_of(1), pane_id_of(1, 0));
    EXPECT_EQ(tab_text(1), "unfocused");
}

// The sync body itself, run by hand: which pane's title may reach the tab.
TEST_F(Window, TitleSyncWritesOnlyTheFocusedPanesTitle) {
    open();
    ASSERT_TRUE(split_pane(app_, pane_id_of(0), Orientation::stacked));
    wait_for_shell(0, 0);
    wait_for_shell(0, 1);
    // Syncs set off by the shells' first output finish here, so they do not mix with the handlers
    // run by hand below.
    settle(100);
    const std::shared_ptr<SessionShared> unfocused = session_of(0, 0);
    const std::shared_ptr<SessionShared> focused = session_of(0, 1);
    // These two sessions belong to no pane: one gets a title and the other stays without, so each
    // takes a different way to writing nothing.
    const std::shared_ptr<SessionShared> removed = make_session_shared(config_default(), 10, 5);
    const std::shared_ptr<SessionShared> untitled = make_session_shared(config_default(), 10, 5);
    store_title(*unfocused->title, "from unfocused");
    store_title(*removed->title, "from removed");
    store_title(*focused->title, "from focused");
    // The order counts. The first three cases expect the tab still to read "sh", so the one case
    // that writes to it has to come last.
    struct Case {
        const char* name;
        std::shared_ptr<SessionShared> session;
        const char* tab_after;
    } cases[] = {
        {"not its workspace's focused pane", unfocused, "sh"},
        {"no workspace holds it", removed, "sh"},
        {"no title yet", untitled, "sh"},
        {"the focused pane", focused, "from focused"},
    };
    for (const Case& c : cases) {
        c.session->title_sync_pending->store(true);
        // A handler does its work once, so each case needs a new one. The pending flag is raised
        // first to show that the handler lowers it whether or not it writes a title.
        const vexabind::Handler0 sync =
            make_sync_tab_title(c.session, app_.workspaces, app_.tab_bar);
        sync();
        EXPECT_FALSE(c.session->title_sync_pending->load()) << c.name;
        EXPECT_EQ(tab_text(0), c.tab_after) << c.name;
        // The work runs once: a second run leaves a new pending flag alone.
        c.session->title_sync_pending->store(true);
        sync();
        EXPECT_TRUE(c.session->title_sync_pending->load()) << c.name << ", second run";
        c.session->title_sync_pending->store(false);
    }
}

TEST_F(Window, MovingAndClosingTabsKeepsTabsAndWorkspacesInStep) {
    open();
    new_tab();
    new_tab();
    ASSERT_EQ(tab_count(), 3);
    // Each shell titles its tab after its pane; the pairing is then checked
    // after every change.
    auto name_of = [&](int i) { return "pane" + std::to_string(pane_id_of(i)); };
    // A pane with id 7 titles its tab "pane7". Pane ids stay with their pane when tabs move, which
    // makes the title a lasting mark of which shell a tab belongs to.
    for (int i = 0; i < 3; ++i) {
        type(i, "printf '\\033]0;" + name_of(i) + "\\007'\n");
        ASSERT_TRUE(wait_for([&] { return tab_text(i) == name_of(i); })) << i;
    }
    // Compares two orders that are kept separately: tab_text(i) follows the tab bar and name_of(i)
    // follows the workspace list. They agree for every i only if both were changed alike. The
    // current index and the visible container are checked as well.
    auto in_step = [&]() -> ::testing::AssertionResult {
        if (static_cast<std::uint64_t>(tab_count()) != workspace_count())
            return ::testing::AssertionFailure() << tab_count() << " tabs, " << workspace_count()
                                                 << " workspaces";
        for (int i = 0; i < tab_count(); ++i)
            if (tab_text(i) != name_of(i))
                return ::testing::AssertionFailure() << "tab " << i << " shows " << tab_text(i);
        // The current tab is stored in the shared state and in the bar, and a move changes both.
        if (app_.current_tab->index != static_cast<std::uint64_t>(app_.tab_bar->currentIndex()))
            return ::testing::AssertionFailure()
                   << "current " << app_.current_tab->index << " bar "
                   << app_.tab_bar->currentIndex();
        const auto items = app_.workspaces->read();
        // Exactly the container at the current index may be visible; the others are hidden rather
        // than removed.
        for (std::uint64_t i = 0; i < items->size(); ++i)
            if ((*items)[i].container->isVisible() != (i == app_.current_tab->index))
                return ::testing::AssertionFailure() << "container " << i << " visibility";
        return ::testing::AssertionSuccess();
    };
    ASSERT_TRUE(in_step());

    // Moves go both ways and between neighbours. From A B C, 2 to 0 gives C A B, 0 to 1 gives A C
    // B, 1 to 2 gives A B C, and 2 to 0 gives C A B again.
    struct Move {
        int from, to;
    } moves[] = {{2, 0}, {0, 1}, {1, 2}, {2, 0}};
    for (const Move& m : moves) {
        app_.tab_bar->moveTab(m.from, m.to);
        EXPECT_TRUE(in_step()) << "after " << m.from << "->" << m.to;
    }
    // The current tab itself is moved here: the current index has to follow the tab from 0 to 2
    // instead of staying at the old position.
    vexabind::tab_bar_set_current_index(app_.tab_bar, 0);
    app_.tab_bar->moveTab(0, 2);
    EXPECT_EQ(app_.current_tab->index, 2u);
    EXPECT_TRUE(in_step());

    // Out-of-range signals are ignored.
    on_tab_moved(*app_.workspaces, *app_.current_tab, app_.central_widget, 0, 7);
    // With three tabs the valid indices are 0 to 2. The calls try both a source and a target
    // outside that range, and 3 is the first index past the end.
    on_tab_moved(*app_.workspaces, *app_.current_tab, app_.central_widget, -1, 0);
    on_current_changed(*app_.workspaces, *app_.current_tab, app_.central_widget, 9);
    on_tab_close_requested(*app_.workspaces, 3);
    EXPECT_TRUE(in_step());

    // Closing the middle tab: its shell ends, the workspace goes with its tab.
    const std::string gone = tab_text(1);
    on_tab_close_requested(*app_.workspaces, 1);
    // The close request only asks the shell to end. The tab goes when that end has been noticed,
    // so the count has to be waited for.
    ASSERT_TRUE(wait_for([&] { return tab_count() == 2; }));
    EXPECT_TRUE(in_step());
    EXPECT_NE(tab_text(0), gone);
    EXPECT_NE(tab_text(1), gone);

    select_tab_modulo(app_, 7);  // 7 mod 2
    EXPECT_EQ(app_.current_tab->index, 1u);
    EXPECT_TRUE(in_step());
}

// The tab actions of the key bindings, as a pane asks for them.
TEST_F(Window, TabActionsOfThePaneKeys) {
    open();
    new_tab();
    new_tab();
    // The clone shares the workspace list, the current tab and the widgets with app_, so what the
    // host does shows in the fixture's own accessors.
    AppPaneHost host(clone_app_state(app_));
    // Three tabs are open, so next from 2 wraps to 0 and prev from 0 wraps to 2. The last case is
    // an action that has nothing to do with tabs and must leave the current one alone.
    struct Case {
        std::uint64_t current;
        Action action;
        std::uint64_t expected;
    } cases[] = {
        {2, Action::next_tab, 0}, {0, Action::next_tab, 1}, {0, Action::prev_tab, 2},
        {2, Action::prev_tab, 1}, {1, Action::copy, 1},
    };
    for (const Case& c : cases) {
        // Each case starts from its own tab, whatever the one before left behind.
        vexabind::tab_bar_set_current_index(app_.tab_bar, static_cast<int>(c.current));
        ASSERT_EQ(app_.current_tab->index, c.current);
        host.run_action(c.action, pane_id_of(c.current));
        EXPECT_EQ(app_.current_tab->index, c.expected)
            << "from " << c.current << " action " << action_name(c.action);
        EXPECT_EQ(app_.tab_bar->currentIndex(), static_cast<int>(c.expected));
    }

    // New Tab starts where the asking pane's shell is; Close Tab ends the
    // asking pane's tab, whichever tab is current.
    const QString dir = home_.filePath("asked from here");
    ASSERT_TRUE(QDir().mkpath(dir));
    type(1, "cd '" + dir.toStdString() + "'\n");
    ASSERT_TRUE(wait_for([&] { return cwd_of_pid(pid_of(1)) == dir.toStdString(); }));
    host.run_action(Action::new_tab, pane_id_of(1));
    // Adding a workspace is finished when run_action returns, so no wait is needed. Closing,
    // further down, has to wait for the shell.
    ASSERT_EQ(workspace_count(), 4u);
    EXPECT_EQ(cwd_of_pid(pid_of(3)), dir.toStdString());

    // The id is kept because index 1 names a different workspace once this one is removed.
    const std::uint64_t closing = pane_id_of(1);
    host.run_action(Action::close_tab, closing);
    ASSERT_TRUE(wait_for([&] { return workspace_count() == 3; }));
    EXPECT_FALSE(find_workspace_of_pane(*app_.workspaces, closing));
    host.run_action(Action::close_tab, closing);  // no longer anywhere: nothing
    settle(100);
    EXPECT_EQ(workspace_count(), 3u);
}

// New output is painted for panes of the current tab only.
TEST_F(Window, OutputIsPaintedInTheCurrentTabOnly) {
    open();
    new_tab();
    AppPaneHost host(clone_app_state(app_));
    ASSERT_EQ(app_.current_tab->index, 1u);
    // The return value says whether the output calls for a repaint. Tab 1 is current after
    // new_tab(), so its session gets true and the background one false.
    EXPECT_TRUE(host.pane_output(session_of(1)));
    EXPECT_FALSE(host.pane_output(session_of(0)));
    // The answer is worked out at each call from the current tab, so it turns round as soon as the
    // tab is switched, with the same sessions.
    vexabind::tab_bar_set_current_index(app_.tab_bar, 0);
    EXPECT_TRUE(host.pane_output(session_of(0)));
    EXPECT_FALSE(host.pane_output(session_of(1)));
    EXPECT_FALSE(host.pane_output(make_session_shared(config_default(), 10, 3)));  // no pane of the window
}

TEST_F(Window, ExitInTheLastPaneOfATabRemovesThatTab) {
    open();
    new_tab();
    wait_for_shell(0);
    // Remembered by id, since the remaining workspace slides from index 1 to index 0 when the
    // first is removed.
    const std::uint64_t survivor = pane_id_of(1);
    type(0, "exit\n");
    ASSERT_TRUE(wait_for([&] { return tab_count() == 1; }));
    EXPECT_EQ(workspace_count(), 1u);
    EXPECT_EQ(pane_id_of(0), survivor);
    // The current index drops from 1 to 0 along with the workspace it points at; left at 1 it
    // would lie past the end of the list.
    EXPECT_EQ(app_.current_tab->index, 0u);
}

TEST_F(Window, ExitInOnePaneOfASplitKeepsTheTabAndMovesTheFocus) {
    open();
    const std::uint64_t first = pane_id_of(0);
    ASSERT_TRUE(split_pane(app_, first, Orientation::stacked));
    const std::uint64_t second = pane_id_of(0, 1);
    ASSERT_EQ(focused_of(0), second);
    wait_for_shell(0, 1);
    type(0, "exit\n", 1);
    // The shell's end is noticed in the event loop. The read access is taken anew in each pass and
    // dropped again, because removing the pane needs a writer.
    ASSERT_TRUE(wait_for([&] {
        const auto items = app_.workspaces->read();
        return (*items)[0].panes.size() == 1;
    }));
    EXPECT_EQ(tab_count(), 1);
    // The focus falls back to the pane that is left, as the focused id would otherwise name one
    // that no longer exists.
    EXPECT_EQ(focused_of(0), first);
    const auto items = app_.workspaces->read();
    const Workspace& ws = (*items)[0];
    // With one side gone the split node is replaced by its other side, so the tree is a single
    // leaf again.
    EXPECT_EQ(ws.tree.kind, PaneNodeKind::leaf);
    // The remaining pane takes over the divider's space too and covers the whole width of the
    // container.
    EXPECT_EQ(ws.panes[0].rect->width, ws.container->width()) << "laid out again";
}

TEST_F(Window, TheLastTabsEndQuitsTheEventLoop) {
    open();
    wait_for_shell(0);
    type(0, "exit\n");
    // A guard against hanging: if the last tab does not end the loop, the timer does so after 15
    // seconds with 99, and the comparison with 0 fails.
    QTimer::singleShot(15000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(workspace_count(), 0u);
    EXPECT_EQ(tab_count(), 0);
}

TEST_F(Window, ResizingTheWindowWritesTheStateFile) {
    open();
    const QString state = home_.filePath("brisko/state.toml");
    // Starting the window may already have written the file. Removing it first means that its
    // reappearance is due to the resize.
    QFile::remove(state);
    app_.main_window->resize(640, 400);
    ASSERT_TRUE(wait_for([&] { return QFile::exists(state); }));
    QFile file(state);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("window_width = 640")) << text.toStdString();
    EXPECT_TRUE(text.contains("window_height = 400")) << text.toStdString();
    // Every container follows the central widget, hidden ones too.
    new_tab();
    app_.main_window->resize(700, 420);
    ASSERT_TRUE(wait_for([&] { return QFile(state).size() > 0 && app_.central_widget->width() > 0; }));
    const auto items = app_.workspaces->read();
    for (const Workspace& ws : *items)
        EXPECT_EQ(ws.container->size(), app_.central_widget->size());
}

// Without a saved size the first terminal is 80 x 24, the tab bar and the
// scroll bar counted; each saved dimension is used as it is. (A small font:
// the offscreen screen is only 800 pixels wide.)
TEST_F(Window, AFirstStartGivesAnEightyByTwentyFourTerminal) {
    Config config = config_default();
    config.font_size = 7;
    // Saved width and height are taken independently: a file with only a width still leads to 24
    // rows, and one with only a height to 80 columns. An empty optional means that the window's
    // size in pixels is checked instead.
    struct Case {
        const char* state;
        std::optional<int> columns, rows;  // none: from the saved size
    } cases[] = {
        {nullptr, 80, 24},
        {"window_width = 700\n", std::nullopt, 24},
        {"window_height = 500\n", 80, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state ? c.state : "no state.toml");
        QDir().mkpath(home_.filePath("brisko"));
        // home_ is the same in all rounds, so the previous round's state.toml is still there and
        // has to be overwritten or removed before open() reads it.
        QFile state(home_.filePath("brisko/state.toml"));
        if (c.state != nullptr) {
            ASSERT_TRUE(state.open(QIODevice::WriteOnly));
            state.write(c.state);
            state.close();
        } else {
            state.remove();
        }
        open(clone_config(config));
        settle(50);
        // Checks the test's own assumption, with 100 pixels left for what stands beside the
        // columns: a cell 8 wide gives 740 and passes, one 9 wide gives 820 and stops the test.
        ASSERT_LT(80 * app_.metrics->cell_width + 100, 800) << "the font is too wide for the screen";
        {
            // The session refers to the terminal weakly. The inner block lets go of the locked
            // pointer before TearDown, so the test does not keep the terminal alive.
            const auto term = session_of(0)->terminal.lock();
            if (c.columns)
                EXPECT_EQ(term->columns(), *c.columns);
            else
                EXPECT_EQ(app_.main_window->width(), 700);
            if (c.rows)
                EXPECT_EQ(term->screen_lines(), *c.rows);
            else
                EXPECT_EQ(app_.main_window->height(), 500);
        }
        TearDown();
        SetUp();
    }
}

// Tabs that no longer fit a narrow window scroll; the tab bar's "+" stays
// on screen, clear of the scroll arrows, and still opens a tab.
TEST_F(Window, TheAddButtonStaysClearOfTheTabScrollArrows) {
    open();
    app_.main_window->resize(560, 300);
    // Gives a button's rectangle in window coordinates, since buttons with different parents
    // cannot be compared in their own. A missing or hidden button gives an empty rectangle, which
    // intersects nothing. The scroll arrows carry the object names that QTabBar gives them.
    auto rect_of = [&](const char* name) {
        const auto* button = app_.main_window->findChild<QToolButton*>(QLatin1String(name));
        if (button == nullptr || !button->isVisible())
            return QRect();
        return QRect(button->mapTo(app_.main_window, QPoint(0, 0)), button->size());
    };
    bool scrolled = false;
    // Starts with one tab and checks after each addition, so the layouts with 2 to 8 tabs are all
    // looked at.
    while (tab_count() < 8) {
        new_tab();
        settle(20);
        const QRect add = rect_of("AddButton");
        ASSERT_FALSE(add.isEmpty()) << tab_count() << " tabs";
        EXPECT_TRUE(app_.main_window->rect().contains(add)) << tab_count() << " tabs";
        for (const char* arrow : {"ScrollLeftButton", "ScrollRightButton"}) {
            const QRect r = rect_of(arrow);
            // Remembers whether an arrow was visible at any time; the overlap check means little
            // while the arrows are hidden.
            scrolled = scrolled || !r.isEmpty();
            EXPECT_FALSE(add.intersects(r)) << tab_count() << " tabs: over " << arrow;
        }
    }
    EXPECT_TRUE(scrolled) << "eight tabs fitted in 560 pixels";
    QToolButton* add = app_.main_window->findChild<QToolButton*>(QStringLiteral("AddButton"));
    ASSERT_NE(add, nullptr);
    // The button must still work with the arrows showing, so a click has to bring the ninth tab.
    add->click();
    EXPECT_TRUE(wait_for([&] { return tab_count() == 9; }));
}

TEST_F(Window, AnAbsurdSavedSizeIsKeptToTheScreen) {
    QDir().mkpath(home_.filePath("brisko"));
    QFile state(home_.filePath("brisko/state.toml"));
    ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    state.write("window_width = 2000000000\nwindow_height = 16777215\n");
    state.close();
    open();
    // The limit is the space of all screens together, less what panels and the like reserve, not
    // that of one screen.
    const QSize screens = QGuiApplication::primaryScreen()->availableVirtualGeometry().size();
    EXPECT_LE(app_.main_window->width(), screens.width());
    EXPECT_LE(app_.main_window->height(), screens.height());
    // The window has to be usable as well as small enough, so the shell must answer.
    wait_for_shell(0);
}

TEST_F(Window, AMissingThemeIsReportedOnce) {
    Config config = config_default();
    config.theme = "no-such-theme";
    ::testing::internal::CaptureStderr();
    // The message is written while the window is built, so the capture has to begin before open().
    open(config);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string line = "brisko: theme 'no-such-theme' not found, using default\n";
    const auto first = err.find(line);
    ASSERT_NE(first, std::string::npos) << err;
    // The search goes on one character after the first hit, so it finds a second copy if there is
    // one.
    EXPECT_EQ(err.find(line, first + 1), std::string::npos) << err;

    ::testing::internal::CaptureStderr();
    TearDown();
    SetUp();
    // The second window uses the default configuration, and that one must not lead to any message
    // about themes.
    open();
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("theme"), std::string::npos);
}

// The configured name is shown as written, but its control characters (C0,
// DEL, C1) cannot reach the terminal brisko was started from.
TEST_F(Window, AMissingThemeNameIsShownWithoutItsControlCharacters) {
    Config config = config_default();
    // The length is given because the text contains a zero byte, at which a plain C string would
    // end. The 23 bytes include the two-byte forms of U+009B, a control character, and of U+00E9,
    // a letter that has to come through unchanged.
    config.theme = std::string("x\x1b]0;owned\x07\x1b[2J\xc2\x9b\x7f\t\0y\xc3\xa9", 23);
    ::testing::internal::CaptureStderr();
    open(config);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("brisko: theme 'x\\u{1b}]0;owned\\u{7}\\u{1b}[2J\\u{9b}\\u{7f}\\u{9}\\u{0}y\xc3\xa9' "
                       "not found, using default\n"),
              std::string::npos)
        << err;
    // Looks for a raw escape byte in everything that was captured, not just in the line about the
    // theme.
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
}

// A theme file nested deeply enough to overflow the TOML reader is not
// usable: the message, the default colours, and the window comes up.
TEST_F(Window, ADeeplyNestedThemeIsReportedAndTheWindowStarts) {
    QDir().mkpath(home_.filePath("brisko/themes"));
    QFile theme(home_.filePath("brisko/themes/deep.toml"));
    ASSERT_TRUE(theme.open(QIODevice::WriteOnly));
    // The first line is valid and asks for a white background. It serves as a probe: if any part
    // of the file were used, the colour check below would notice.
    theme.write("background = \"#ffffff\"\n[");
    // Makes one table header whose dotted key has 50001 parts, each nested in the one before.
    for (int i = 0; i < 50000; ++i) theme.write("a.");
    theme.write("b]\n");
    theme.close();
    Config config = config_default();
    config.theme = "deep";
    ::testing::internal::CaptureStderr();
    open(config);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("brisko: theme 'deep' not found, using default\n"),
              std::string::npos);
    EXPECT_NE(app_.colors.background, (vexabind::Rgb{0xff, 0xff, 0xff}));
    wait_for_shell(0);
}

TEST_F(Window, FocusComesBackAfterATransientLossOnly) {
    open();
    // Widgets receive the application's keyboard focus only in the active window, so without this
    // the focus checks would have nothing to see.
    QApplication::setActiveWindow(app_.main_window);
    const std::uint64_t a = pane_id_of(0);
    ASSERT_TRUE(split_pane(app_, a, Orientation::side_by_side));
    const std::uint64_t b = pane_id_of(0, 1);
    // Looks the widget up anew and returns the guarded pointer, so no read access is held while
    // events are handled.
    auto widget = [&](std::size_t pane) {
        const auto items = app_.workspaces->read();
        return (*items)[0].panes.at(pane).paint_widget;
    };
    ASSERT_TRUE(wait_for([&] { return QApplication::focusWidget() == widget(1); }));
    EXPECT_EQ(focused_of(0), b);
    AppPaneHost host(clone_app_state(app_));
    EXPECT_TRUE(host.pane_is_focused(b));
    EXPECT_FALSE(host.pane_is_focused(a));

    // Lost to nothing in particular: won back on the next pass of the loop.
    widget(1)->clearFocus();
    ASSERT_TRUE(wait_for([&] { return QApplication::focusWidget() == widget(1); }));

    // Lost to another pane of the workspace: that pane keeps it.
    vexabind::widget_set_focus(widget(0));
    // A win-back happens in the event loop, so it gets time to happen before the focus is checked;
    // pane a has to keep it.
    settle(100);
    EXPECT_EQ(QApplication::focusWidget(), widget(0));
    EXPECT_EQ(focused_of(0), a);

    // The refocus itself, case by case.
    new_tab();  // tab 1 current
    ASSERT_TRUE(wait_for([&] { return app_.current_tab->index == 1; }));
    // One condition is broken at a time: the pane is not the focused one, its tab is not current,
    // or the id is unknown. The case with id 999999 still passes a live widget, so only the
    // missing id can hold the refocus back.
    struct Case {
        const char* name;
        std::uint64_t pane;
        std::uint64_t current_tab;
        bool refocused;
    } cases[] = {
        {"focused pane of the current tab", a, 0, true},
        {"not its workspace's focused pane", b, 0, false},
        {"its tab is not current", a, 1, false},
        {"no workspace holds it", 999999, 0, false},
    };
    for (const Case& c : cases) {
        QWidget* target = c.pane == b ? widget(1).data() : widget(0).data();
        // Set directly and not through the tab bar, so that only the handler's view of the current
        // tab changes.
        app_.current_tab->index = c.current_tab;
        // The target may hold the focus already, and then a handler that does nothing would look
        // like one that worked. No event loop runs between here and the check, so the pane's own
        // win-back cannot step in.
        if (QApplication::focusWidget())
            QApplication::focusWidget()->clearFocus();
        vexabind::Handler0 restore = make_restore_pane_focus(
            app_.workspaces, app_.current_tab, c.pane == b ? widget(1) : widget(0), c.pane);
        restore();
        EXPECT_EQ(QApplication::focusWidget() == target, c.refocused) << c.name;
        // The work runs once: a second call gives nothing.
        if (QApplication::focusWidget())
            QApplication::focusWidget()->clearFocus();
        restore();
        EXPECT_NE(QApplication::focusWidget(), target) << c.name << ", second run";
    }

    // A menu holds the input: the refocus leaves it alone.
    app_.current_tab->index = 0;
    QMenu menu;
    menu.addAction("item");
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(wait_for([&] { return QApplication::activePopupWidget() == &menu; }));
    // Pane a is the focused pane of tab 0, which was just made current, so every other condition
    // is met and the open menu is all that stops the refocus.
    make_restore_pane_focus(app_.workspaces, app_.current_tab, widget(0), a)();
    EXPECT_NE(QApplication::focusWidget(), widget(0).data());
    EXPECT_EQ(QApplication::activePopupWidget(), &menu);
    menu.close();
    // The bar still shows tab 1, so the index is put back to agree with it before the window is
    // taken down.
    app_.current_tab->index = 1;
}

// Splits, focus moves and divider drags on the widgets of one workspace.
TEST_F(Window, SplitPanesFollowTheTreeAndTheDividers) {
    open();
    QApplication::setActiveWindow(app_.main_window);
    const QString dir = home_.filePath("split here");
    ASSERT_TRUE(QDir().mkpath(dir));
    type(0, "cd '" + dir.toStdString() + "'\n");
    ASSERT_TRUE(wait_for([&] { return cwd_of_pid(pid_of(0)) == dir.toStdString(); }));

    const std::uint64_t a = pane_id_of(0);
    ASSERT_TRUE(split_pane(app_, a, Orientation::side_by_side));
    const std::uint64_t b = pane_id_of(0, 1);
    EXPECT_EQ(cwd_of_pid(pid_of(0, 1)), dir.toStdString()) << "new shell in the pane's directory";

    // Returns the stored rectangle and the widget's real geometry side by side, as copies: the
    // layout can be right in the list and still not have reached the widget.
    auto geometry = [&](std::size_t pane) {
        const auto items = app_.workspaces->read();
        const PaneEntry& e = (*items)[0].panes.at(pane);
        return std::make_pair(*e.rect, e.paint_widget->geometry());
    };
    auto container = [&] {
        const auto items = app_.workspaces->read();
        return (*items)[0].container;
    };
    const int w = container()->width();
    const int h = container()->height();
    // The divider takes 2 pixels and the first pane gets the smaller half. With a width of 801 the
    // first pane is (801 - 2) / 2 = 399 wide, and the second starts at 401 and is 400 wide.
    const int first = (w - 2) / 2;
    struct Expect {
        std::size_t pane;
        QRect rect;
    } halves[] = {{0, QRect(0, 0, first, h)}, {1, QRect(first + 2, 0, w - 2 - first, h)}};
    for (const Expect& e : halves) {
        const auto [bounds, widget] = geometry(e.pane);
        EXPECT_EQ(QRect(bounds.x, bounds.y, bounds.width, bounds.height), e.rect) << e.pane;
        EXPECT_EQ(widget, e.rect) << e.pane;
    }
    // Waits for Qt's keyboard focus, which is more than the focused id stored in the workspace. An
    // id that no pane has lets the wait run out and gives false.
    auto focus_is = [&](std::uint64_t pane) {
        return wait_for([&] {
            const auto items = app_.workspaces->read();
            for (const PaneEntry& e : (*items)[0].panes)
                if (e.pane_id == pane)
                    return QApplication::focusWidget() == e.paint_widget.data();
            return false;
        });
    };
    ASSERT_TRUE(focus_is(b));

    // Focus moves: left reaches a, up finds nothing, the cycle wraps.
    focus_pane_direction(app_, -1, 0);
    EXPECT_TRUE(focus_is(a));
    EXPECT_EQ(focused_of(0), a);
    focus_pane_direction(app_, 0, -1);
    // No change is expected, so there is nothing to wait for; the pause gives a wrong move time to
    // show itself.
    settle(50);
    EXPECT_EQ(focused_of(0), a);
    focus_pane_cycle(app_, 1);
    EXPECT_TRUE(focus_is(b));
    focus_pane_cycle(app_, 1);
    EXPECT_TRUE(focus_is(a));

    // A press on the gap between the panes drags the divider; the release
    // gives the focus back to the focused pane.
    auto send = [&](QEvent::Type type, int x, Qt::MouseButtons held) {
        // In a Qt mouse event a move has no causing button and lists the held ones separately,
        // while a release names its button but no longer lists it as held. The positions are the
        // container's own coordinates.
        QMouseEvent event(type, QPointF(x, h / 2), QPointF(x, h / 2), QPointF(x, h / 2),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(container().data(), &event);
        settle(10);
    };
    // The gap covers the pixels first and first + 1, so this press falls between the two panes and
    // goes to the container.
    send(QEvent::MouseButtonPress, first + 1, Qt::LeftButton);
    EXPECT_EQ(container()->cursor().shape(), Qt::SizeHorCursor);
    send(QEvent::MouseMove, w / 4, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, w / 4, Qt::NoButton);
    // The drag may land up to 2 pixels away from the pointer. The neighbour is then checked
    // against the width really reached, since the gap has to be exactly 2 wherever the divider
    // stops.
    const int dragged = geometry(0).first.width;
    EXPECT_NEAR(dragged, w / 4, 2);
    EXPECT_EQ(geometry(1).first.x, dragged + 2);
    EXPECT_EQ(container()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(focus_is(a));

    // The same from a pane's own events, in container coordinates.
    AppPaneHost host(clone_app_state(app_));
    // The number is Qt's value for SizeHorCursor, the same shape the container showed above. Away
    // from the divider there is no shape at all.
    EXPECT_EQ(host.divider_shape_at(a, dragged + 1, 5), 6);
    EXPECT_EQ(host.divider_shape_at(a, 5, 5), std::nullopt);
    // A press returns the id of the split whose divider was grabbed, and the drag calls hand it
    // back, so a drag stays with its divider even when the pointer has left the gap.
    const std::optional<std::uint64_t> split = host.divider_press(a, {}, dragged + 1, 5);
    ASSERT_TRUE(split);
    EXPECT_TRUE(host.divider_drag(a, *split, 1, w * 3 / 4, 5));
    EXPECT_NEAR(geometry(0).first.width, w * 3 / 4, 2);
    // The pointer is far outside the container; the divider stops short of the edge and pane b
    // keeps a positive width, though less than a tenth of the whole.
    EXPECT_TRUE(host.divider_drag(a, *split, 1, w * 10, 5));  // held off the edge
    EXPECT_LT(geometry(1).first.width, w / 10);
    EXPECT_GT(geometry(1).first.width, 0);

    // Through pane a's own widget (at x = 0, so its coordinates are the
    // container's): a press by its edge grabs the divider. When a popup took
    // the release, the first move without the button ends the drag, as on
    // the container, and later moves leave the divider alone.
    ASSERT_EQ(geometry(0).first.x, 0);
    QWidget* pane_a = nullptr;
    {
        // The pointer is fetched in a block of its own, so the read access has ended before events
        // are sent to the pane.
        const auto items = app_.workspaces->read();
        pane_a = (*items)[0].panes.at(0).paint_widget.data();
    }
    ASSERT_NE(pane_a, nullptr);
    auto send_to_a = [&](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(x, h / 2), QPointF(x, h / 2), QPointF(x, h / 2), button,
                          held, Qt::NoModifier);
        QApplication::sendEvent(pane_a, &event);
        settle(10);
    };
    // This press is 2 pixels inside pane a, not in the gap, so a divider can also be grabbed from
    // the edge of the pane beside it.
    send_to_a(QEvent::MouseButtonPress, geometry(0).first.width - 2, Qt::LeftButton, Qt::LeftButton);
    send_to_a(QEvent::MouseMove, w / 2, Qt::NoButton, Qt::LeftButton);
    EXPECT_NEAR(geometry(0).first.width, w / 2, 2);
    // A move with no button held means that the release went elsewhere. It ends the drag and must
    // not move the divider itself.
    send_to_a(QEvent::MouseMove, w / 3, Qt::NoButton, Qt::NoButton);
    EXPECT_NEAR(geometry(0).first.width, w / 2, 2) << "the bare pointer moved the divider";
    // The button is held again but was not pressed on the divider, so the ended drag must not come
    // back to life.
    send_to_a(QEvent::MouseMove, w / 4, Qt::NoButton, Qt::LeftButton);
    EXPECT_NEAR(geometry(0).first.width, w / 2, 2) << "the drag outlived its end";
}

// Watches every pane widget's resize events and, just before the first one
// reaches its pane, reads the size of the pseudo-terminals opened since:
// the size the new shell started with, before anything could resize it.
class PaneSizeWatch : public QObject {
public:
    // Terminals open by now count as known, so only later ones are taken for new. The object
    // therefore has to exist before the window is opened.
    PaneSizeWatch() { known_ = pty_sizes(); }

    // What was seen of one pane: the terminal size before its first resize and then each size it
    // was given. at_start stays all zero when no new terminal was found.
    struct Seen {
        winsize at_start{};
        std::vector<QSize> resizes;
    };
    std::map<const QObject*, Seen> panes;

protected:
    // Installed on the application, so it sees an event before its target does. Both ways out
    // return false, which lets the event go on to the widget; the watch only looks.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Resize || !is_pane(object))
            return false;
        Seen& seen = panes[object];
        // Only the first resize is of use here, as the pane could change its terminal's size in
        // answer to it.
        if (seen.resizes.empty()) {
            for (const auto& [fd, size] : pty_sizes())
                if (!known_.count(fd)) {
                    // Marked as known at once, so the next pane does not pick up this terminal.
                    // The test opens one shell per step, which leaves one new descriptor to find.
                    seen.at_start = size;
                    known_[fd] = size;
                }
        }
        seen.resizes.push_back(static_cast<QResizeEvent*>(event)->size());
        return false;
    }

private:
    // A pane's widget has its scroll bar as a direct child.
    static bool is_pane(QObject* object) {
        // The scroll bar tells a pane from other widgets of the same painting class.
        return dynamic_cast<vexabind::VexaPaintWidget*>(object) != nullptr &&
               object->findChild<QScrollBar*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
    }
    // The process's pseudo-terminal masters by descriptor.
    static std::map<int, winsize> pty_sizes() {
        std::map<int, winsize> out;
        // Linux lists the process's open descriptors here as links named by their number, such as
        // 7 pointing to /dev/ptmx.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            // The listing includes the descriptor used for reading the directory, and others may
            // close meanwhile. The error code turns a link that cannot be read into a skipped
            // entry instead of an exception.
            const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            if (error || (target != "/dev/ptmx" && target != "/dev/pts/ptmx"))
                continue;
            const int fd = std::stoi(entry.path().filename().string());
            winsize ws{};
            // The size belongs to the pair of terminal ends, so asking the master gives what the
            // shell sees on its side.
            if (::ioctl(fd, TIOCGWINSZ, &ws) == 0)
                out[fd] = ws;
        }
        return out;
    }
    std::map<int, winsize> known_;
};

// Every shell starts at the size its pane has once laid out, in the first
// tab, in splits (a third, not a half, when a split evens out three panes)
// and in new tabs; until the next change of the window, no resize tells its
// terminal another size, so no shell gets a SIGWINCH at its start.
TEST_F(Window, EveryShellStartsAtTheSizeOfItsLaidOutPane) {
    PaneSizeWatch watch;
    // Must come before open(), or the first pane's resize would be missed.
    QApplication::instance()->installEventFilter(&watch);
    auto check_new_pane = [&](std::uint64_t index, std::size_t pane, const char* step) {
        // Gives late resizes time to arrive, so that they are among those compared below.
        settle(50);
        SCOPED_TRACE(step);
        const auto items = app_.workspaces->read();
        const PaneEntry& entry = (*items)[index].panes.at(pane);
        ASSERT_TRUE(watch.panes.count(entry.paint_widget.data())) << "never resized";
        const PaneSizeWatch::Seen& seen = watch.panes.at(entry.paint_widget.data());
        // A widget is at least 1 pixel wide and high here even when the layout leaves it nothing,
        // so the stored rectangle is raised to match.
        const QSize laid_out(std::max(entry.rect->width, 1), std::max(entry.rect->height, 1));
        // All resizes are compared and not just the last, because a passing wrong size would
        // already have told the shell of a change.
        for (const QSize& size : seen.resizes)
            EXPECT_EQ(size, laid_out) << "resized to a size the pane does not keep";
        // The expected size comes from the same function for cells and pixels, and both are
        // compared, since a program in the terminal can ask for either.
        const PaneTerminalSize want =
            pane_terminal_size(laid_out.width(), laid_out.height(), *app_.metrics);
        EXPECT_EQ(seen.at_start.ws_col, want.cells.columns);
        EXPECT_EQ(seen.at_start.ws_row, want.cells.rows);
        EXPECT_EQ(seen.at_start.ws_xpixel, want.pixels.width);
        EXPECT_EQ(seen.at_start.ws_ypixel, want.pixels.height);
    };
    open();
    check_new_pane(0, 0, "first tab");
    ASSERT_TRUE(split_pane(app_, pane_id_of(0), Orientation::side_by_side));
    check_new_pane(0, 1, "split in two");
    ASSERT_TRUE(split_pane(app_, pane_id_of(0, 1), Orientation::side_by_side));
    check_new_pane(0, 2, "split into thirds");
    ASSERT_TRUE(split_pane(app_, pane_id_of(0, 2), Orientation::stacked));
    check_new_pane(0, 3, "split stacked");
    new_tab();
    check_new_pane(1, 0, "new tab");
    QApplication::instance()->removeEventFilter(&watch);
}

// The default key bindings, pressed on the focused pane's widget.
TEST_F(Window, PaneKeysSplitAndMoveTheFocus) {
    open();
    QApplication::setActiveWindow(app_.main_window);
    // The target is looked up at every key press, because the keys themselves move the focus and
    // add panes.
    auto focused_widget = [&]() -> QWidget* {
        const auto items = app_.workspaces->read();
        const Workspace& ws = (*items)[0];
        for (const PaneEntry& e : ws.panes)
            if (e.pane_id == ws.focused)
                return e.paint_widget.data();
        return nullptr;
    };
    auto press = [&](int key, Qt::KeyboardModifiers mods, const QString& text) {
        QWidget* target = focused_widget();
        ASSERT_NE(target, nullptr);
        // The event is sent straight to the widget, so this tests what the pane does with the key
        // and not how the system delivers it.
        QKeyEvent down(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(target, &up);
        settle(20);
    };
    // Shift is part of these bindings; the parenthesis keys are given with it held, as on a
    // keyboard where it is needed to type them.
    const Qt::KeyboardModifiers ctrl_shift = Qt::ControlModifier | Qt::ShiftModifier;
    const std::uint64_t a = pane_id_of(0);
    press(Qt::Key_ParenLeft, ctrl_shift, "(");
    ASSERT_EQ(workspace_count(), 1u);
    {
        // The inner block ends the read access before the next key press, which has to write to
        // the list in order to split.
        const auto items = app_.workspaces->read();
        ASSERT_EQ((*items)[0].panes.size(), 2u);
    }
    const std::uint64_t b = pane_id_of(0, 1);
    EXPECT_EQ(focused_of(0), b);
    press(Qt::Key_ParenRight, ctrl_shift, ")");
    const std::uint64_t c = pane_id_of(0, 2);
    EXPECT_EQ(focused_of(0), c);
    {
        // a | (b over c)
        const auto items = app_.workspaces->read();
        const PaneNode& root = (*items)[0].tree;
        ASSERT_EQ(root.kind, PaneNodeKind::split);
        EXPECT_EQ(root.orientation, Orientation::side_by_side);
        EXPECT_EQ(root.first->id, a);
        EXPECT_EQ(root.second->orientation, Orientation::stacked);
        EXPECT_EQ(root.second->first->id, b);
        EXPECT_EQ(root.second->second->id, c);
    }
    // Every step begins where the one before ended, so the order cannot be changed. The start is
    // c: up to b, no further up, left to a, the cycle to b, down to c, and the cycle back to a.
    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        const char* text;
        std::uint64_t focused_after;
    } steps[] = {
        {Qt::Key_Up, ctrl_shift, "", b},
        {Qt::Key_Up, ctrl_shift, "", b},  // nothing above
        {Qt::Key_Left, ctrl_shift, "", a},
        {Qt::Key_Tab, Qt::ControlModifier, "\t", b},
        {Qt::Key_Down, ctrl_shift, "", c},
        {Qt::Key_Tab, Qt::ControlModifier, "\t", a},  // wraps
    };
    for (const Step& st : steps) {
        press(st.key, st.mods, st.text);
        EXPECT_TRUE(wait_for([&] { return focused_of(0) == st.focused_after; }))
            << "key " << st.key << ": focused " << focused_of(0) << ", want "
            << st.focused_after;
    }
}

TEST_F(Window, APaneTooSmallToHalveIsNotSplit) {
    open();
    const vexabind::FontMetrics m = *app_.metrics;
    // Room for one cell and a bit, not for two halves of a cell each.
    {
        const auto items = app_.workspaces->read();
        // One pixel short of two cells each way. With a cell 8 wide the container is 15 wide, and
        // without the 2 pixel divider each half is less than one cell.
        vexabind::widget_resize((*items)[0].container, m.cell_width * 2 - 1, m.line_height * 2 - 1);
    }
    for (Orientation o : {Orientation::side_by_side, Orientation::stacked})
        EXPECT_EQ(split_pane(app_, pane_id_of(0), o), nullptr);
    EXPECT_EQ(split_pane(app_, 999999, Orientation::stacked), nullptr) << "unknown pane";
    const auto items = app_.workspaces->read();
    // A refused split must leave nothing behind: no second pane in the list and no split node in
    // the tree.
    EXPECT_EQ((*items)[0].panes.size(), 1u);
    EXPECT_EQ((*items)[0].tree.kind, PaneNodeKind::leaf);
}

// The pane's menu acts on the window: each entry found by its label.
TEST_F(Window, ContextMenuEntriesActOnTheirPaneAndTheWindow) {
    // The entries are found by their English labels, so the language has to be fixed before a menu
    // is built.
    set_ui_locale("en");
    open();
    auto pane_widget = [&](std::uint64_t index, std::size_t pane) {
        const auto items = app_.workspaces->read();
        return (*items)[index].panes.at(pane).paint_widget;
    };
    // Opens the menu for one pane and triggers the entry with the given label. It returns false
    // when no menu came up or no entry matches, and closes the menu in both remaining cases so
    // that the next call does not find the old one.
    auto choose = [&](std::uint64_t index, std::size_t pane, const QString& label) {
        AppPaneHost host(clone_app_state(app_));
        host.show_context_menu(pane_id_of(index, pane), session_of(index, pane),
                               pane_widget(index, pane), 5, 5);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return false;
        for (QAction* action : menu->actions())
            if (action->text() == label) {
                action->trigger();
                menu->close();
                return true;
            }
        menu->close();
        return false;
    };
    auto panes_in = [&](std::uint64_t index) {
        const auto items = app_.workspaces->read();
        return (*items)[index].panes.size();
    };

    // The labels speak of the dividing line: "Split Vertically" puts the panes side by side and
    // "Split Horizontally" stacks them, as the tree check below confirms.
    ASSERT_TRUE(choose(0, 0, "Split Vertically"));
    ASSERT_TRUE(wait_for([&] { return panes_in(0) == 2; }));
    ASSERT_TRUE(choose(0, 1, "Split Horizontally"));
    ASSERT_TRUE(wait_for([&] { return panes_in(0) == 3; }));
    {
        const auto items = app_.workspaces->read();
        const PaneNode& root = (*items)[0].tree;
        ASSERT_EQ(root.kind, PaneNodeKind::split);
        EXPECT_EQ(root.orientation, Orientation::side_by_side);
        EXPECT_EQ(root.second->orientation, Orientation::stacked);
    }
    ASSERT_TRUE(choose(0, 0, "New Tab"));
    ASSERT_TRUE(wait_for([&] { return workspace_count() == 2; }));
    EXPECT_EQ(tab_count(), 2);

    // Close Workspace asks every shell of the right-clicked pane's tab to end.
    ASSERT_TRUE(choose(0, 2, "Close Workspace"));
    // Tab 0 holds three shells by now, and the workspace leaves the list only when they have all
    // ended.
    ASSERT_TRUE(wait_for([&] { return workspace_count() == 1; }));
    EXPECT_EQ(tab_count(), 1);
    // What is left is the tab opened from the menu, now at index 0 with its single pane.
    EXPECT_EQ(panes_in(0), 1u);

    // A pane that is gone gets no menu.
    AppPaneHost host(clone_app_state(app_));
    host.show_context_menu(999999, nullptr, pane_widget(0, 0), 5, 5);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// The program ends itself here, so it runs as a separate process and the test does without the
// window fixture.
TEST(Program, ExitsWith101WhenTheFirstShellCannotStart) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir().mkpath(home.filePath("brisko"));
    QFile config(home.filePath("brisko/config.toml"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("shell = \"/no/such/shell\"\n");
    config.close();
    QProcess brisko;
    // The child gets a copy of this environment with a few entries replaced, so the test process
    // itself is not changed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The exit status is under test here, not the leak checker's.
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    brisko.setProcessEnvironment(env);
    brisko.start(BRISKO_BINARY, {});
    ASSERT_TRUE(brisko.waitForFinished(30000));
    // An exit code has a meaning only after a normal exit, so a crash is ruled out before the code
    // is compared.
    EXPECT_EQ(brisko.exitStatus(), QProcess::NormalExit);
    const QByteArray err = brisko.readAllStandardError();
    EXPECT_EQ(brisko.exitCode(), 101) << err.toStdString();
    EXPECT_TRUE(err.contains("brisko: spawn shell failed")) << err.toStdString();
}

// The list counts its accesses much like a lock for many readers or one writer, but a clash throws
// instead of waiting. In a single thread a wait for an access held further up the call stack would
// not end.
TEST(WorkspaceAccess, ReadersNestWritersAreAlone) {
    WorkspaceList list;
    {
        auto outer = list.read();
        auto inner = list.read();  // a handler raised inside a reader
        // Two readers are alive at this point; either of them is enough to refuse a writer.
        EXPECT_THROW(list.write(), WorkspaceAccessError);
    }
    {
        // A writer shuts out readers and other writers alike, so the nested calls both throw.
        auto writer = list.write();
        EXPECT_THROW(list.read(), WorkspaceAccessError);
        EXPECT_THROW(list.write(), WorkspaceAccessError);
    }
    // Every access let go: a writer is admitted again, then readers.
    EXPECT_NO_THROW({ auto w = list.write(); });
    EXPECT_NO_THROW({ auto r = list.read(); });
    // A failed access leaves no count behind.
    try {
        auto r = list.read();
        // This throws while r is held, and the unwinding then releases r. The writer after the
        // block is admitted only if the failed attempt did not leave itself counted.
        list.write();
    } catch (const WorkspaceAccessError&) {
    }
    EXPECT_NO_THROW({ auto w = list.write(); });
}

}  // namespace
}  // namespace brisko
