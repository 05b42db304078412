// The context menu's entries and Ctrl+click over real shells (/bin/sh), with
// a stand-in "xdg-open" first on PATH that logs what it was given: the
// directory follows the shell's cd, Close Workspace finds its tab after a
// move, Copy and Paste act on the right-clicked pane, and closed menus let
// the panes' sessions go.
#include "app/app_host.h"
#include "app/application.h"
#include "app/translation.h"
#include "app/workspaces.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "binding/vexabind.h"
#include "session/session.h"
#include "app_fixture.h"

namespace brisko {
namespace {

using test::read_text;
using test::wait_for;

class MenuActions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        setenv("XDG_CONFIG_HOME", home_.path().toUtf8().constData(), 1);
        setenv("SHELL", "/bin/sh", 1);
        setenv("PS1", "$ ", 1);
        unsetenv("ENV");
        set_ui_locale("en");
        // The stand-in opener, found before any real one.
        const std::string bin = path("bin");
        ::mkdir(bin.c_str(), 0700);
        log_ = path("opened");
        // It also lists its descriptors, as seen from outside it.
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nls -l /proc/$$/fd >> '" << log_ << ".fds'\n"
                                         << "printf '[%s]\\n' \"$@\" >> '" << log_ << "'\n";
        ::chmod((bin + "/xdg-open").c_str(), 0700);
        const char* old = std::getenv("PATH");
        old_path_ = old ? old : "/usr/bin:/bin";
        setenv("PATH", (bin + ":" + old_path_).c_str(), 1);
    }

    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        if (!app_.workspaces)
            return;
        const std::uint64_t count = workspace_count();
        for (std::uint64_t i = 0; i < count; ++i)
            close_workspace(*app_.workspaces, i);
        EXPECT_TRUE(wait_for([&] { return workspace_count() == 0; }));
        QStyle* style = app_.tab_bar ? app_.tab_bar->style() : nullptr;
        if (style == QApplication::style())
            style = nullptr;
        delete app_.main_window.data();
        delete style;
        wait_for([] { return false; }, 50);
        drop_app_state(std::move(app_));
    }

    std::string path(const std::string& name) const {
        return home_.filePath(QString::fromStdString(name)).toStdString();
    }

    void open() {
        app_ = build_window(config_default(), {});
        ASSERT_TRUE(wait_for([&] { return workspace_count() >= 1; }));
    }

    void new_tab() {
        const std::uint64_t before = workspace_count();
        on_new_tab_requested(app_);
        ASSERT_TRUE(wait_for([&] { return workspace_count() == before + 1; }));
    }

    std::uint64_t workspace_count() const {
        const auto items = app_.workspaces->read();
        return items->size();
    }

    PaneEntry pane(std::uint64_t index) const {
        const auto items = app_.workspaces->read();
        return (*items)[index].panes.at(0);
    }

    // Runs text in the shell of workspace index and waits until it has;
    // without events, so that an open popup stays as it is.
    void run(std::uint64_t index, const std::string& text, bool with_events = true) {
        const std::string marker = path("done-" + std::to_string(++commands_));
        write_to_shell(*pane(index).session, text + "; touch '" + marker + "'\n");
        auto done = [&] { return QFile::exists(QString::fromStdString(marker)); };
        if (with_events) {
            ASSERT_TRUE(wait_for(done)) << text;
            return;
        }
        for (int i = 0; i < 1000 && !done(); ++i)
            QThread::msleep(10);
        ASSERT_TRUE(done()) << text;
    }

    // Waits until row (of the visible screen) of workspace index shows text.
    bool wait_for_row(std::uint64_t index, int row, const std::u32string& text) {
        const std::shared_ptr<SessionShared> session = pane(index).session;
        return wait_for([&] {
            auto term = session->terminal.lock();
            std::vector<term::Cell> cells(static_cast<std::size_t>(term->columns()));
            term->copy_visible_row(row, cells.data());
            std::u32string got;
            for (const term::Cell& cell : cells)
                got += cell.ch ? cell.ch : U' ';
            return got.find(text) != std::u32string::npos;
        });
    }

    // Builds the right-clicked pane's menu as a right press does; the caller
    // triggers an entry by its label, or closes it.
    QMenu* menu_of(std::uint64_t index) {
        AppPaneHost host(clone_app_state(app_));
        const PaneEntry entry = pane(index);
        host.show_context_menu(entry.pane_id, entry.session, entry.paint_widget, 5, 5);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }

    static bool choose(QMenu* menu, const QString& label) {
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
    }

    // The lines the stand-in opener has logged, once there are n of them.
    std::vector<std::string> opened(std::size_t n) {
        auto lines = [&] {
            std::vector<std::string> out;
            std::istringstream in(read_text(log_));
            for (std::string line; std::getline(in, line);)
                out.push_back(line);
            return out;
        };
        wait_for([&] { return lines().size() >= n; });
        wait_for([] { return false; }, 200);  // nothing more is to come
        return lines();
    }

    QTemporaryDir home_;
    AppState app_;
    std::string log_;
    std::string old_path_;
    int commands_ = 0;
};

TEST_F(MenuActions, OpenInFileManagerTakesTheDirectoryTheShellIsInWhenChosen) {
    open();
    const std::string first = path("first dir");
    const std::string second = path("second 'dir'");
    ::mkdir(first.c_str(), 0700);
    ::mkdir(second.c_str(), 0700);

    run(0, "cd '" + first + "'");
    ASSERT_TRUE(choose(menu_of(0), "Open in File Manager"));
    ASSERT_EQ(opened(1).size(), 1u);
    // A menu built now and chosen after the next cd opens where the shell is then.
    QMenu* early = menu_of(0);
    run(0, "cd \"" + second + "\"", false);
    ASSERT_TRUE(choose(early, "Open in File Manager"));
    EXPECT_EQ(opened(2), (std::vector<std::string>{"[" + first + "]", "[" + second + "]"}));
}

TEST_F(MenuActions, CloseWorkspaceAfterATabMoveClosesTheRightTab) {
    open();
    new_tab();
    new_tab();
    std::vector<std::uint32_t> pids;
    for (std::uint64_t i = 0; i < 3; ++i)
        pids.push_back(pane(i).shell_pid);

    // The menu of the first tab's pane, chosen after that tab moved to the end.
    QMenu* menu = menu_of(0);
    app_.tab_bar->moveTab(0, 2);
    ASSERT_EQ(pane(2).shell_pid, pids[0]);
    ASSERT_TRUE(choose(menu, "Close Workspace"));
    ASSERT_TRUE(wait_for([&] { return workspace_count() == 2; }));
    EXPECT_EQ(app_.tab_bar->count(), 2);
    EXPECT_EQ(pane(0).shell_pid, pids[1]);
    EXPECT_EQ(pane(1).shell_pid, pids[2]);
    EXPECT_NE(::kill(static_cast<pid_t>(pids[1]), 0), -1);
    EXPECT_NE(::kill(static_cast<pid_t>(pids[2]), 0), -1);

    // A menu left open on a pane goes with the pane's workspace.
    QPointer<QMenu> stale = menu_of(1);
    ASSERT_FALSE(stale.isNull());
    app_.tab_bar->moveTab(1, 0);
    close_workspace(*app_.workspaces, 0);
    ASSERT_TRUE(wait_for([&] { return workspace_count() == 1; }));
    EXPECT_TRUE(wait_for([&] { return stale.isNull(); }));
    EXPECT_EQ(pane(0).shell_pid, pids[1]);
}

TEST_F(MenuActions, CopyAndPasteActOnTheRightClickedPaneAndClosedMenusLetItGo) {
    open();
    new_tab();
    const std::shared_ptr<SessionShared> session = pane(0).session;
    run(0, "printf '\\033[2J\\033[Hsecret words\\n'");
    ASSERT_TRUE(wait_for_row(0, 0, U"secret words"));
    {
        auto term = session->terminal.lock();
        term->selection_start(term::SelectionKind::Semantic, term::Point{term::Line{0}, term::Column{8}},
                              term::Side::Left);
    }
    const long held = session.use_count();
    QMenu* copy = menu_of(0);
    EXPECT_EQ(session.use_count(), held + 2);  // Copy and Paste hold it while the menu lives
    QApplication::clipboard()->setText("before");
    ASSERT_TRUE(choose(copy, "Copy"));
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "words");

    const std::string pasted = path("pasted");
    QApplication::clipboard()->setText(QString::fromStdString("echo here > '" + pasted + "'\n"));
    ASSERT_TRUE(choose(menu_of(1), "Paste"));
    ASSERT_TRUE(wait_for([&] { return QFile::exists(QString::fromStdString(pasted)); }));
    EXPECT_EQ(read_text(pasted), "here\n");

    // Closed menus delete themselves and their handlers with them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(session.use_count(), held);
}

TEST_F(MenuActions, CtrlClickHandsTheAddressUnderThePointerToTheOpener) {
    open();
    run(0, "printf '\\033[2J\\033[3;1Hsee https://example.com/a.b?q=1, (http://x.y/z) now\\n'");
    ASSERT_TRUE(wait_for_row(0, 2, U"(http://x.y/z) now"));
    const PaneEntry entry = pane(0);
    const vexabind::FontMetrics metrics = *app_.metrics;
    auto click = [&](int column, int row, std::uint32_t modifiers) {
        const int x = column * metrics.cell_width + 1;
        const int y = row * metrics.line_height + 1;
        const auto id = entry.paint_widget->callback_id();
        vexabind::dispatch_paint_widget_event(
            id, vexabind::MouseEvent{vexabind::MouseEventKind::Press, Qt::LeftButton, x, y, modifiers});
        vexabind::dispatch_paint_widget_event(
            id, vexabind::MouseEvent{vexabind::MouseEventKind::Release, Qt::LeftButton, x, y, modifiers});
    };
    click(10, 2, Qt::ControlModifier);   // inside the first address
    click(38, 2, Qt::ControlModifier);   // inside the one in parentheses
    click(10, 2, 0);                     // no Ctrl: a click, nothing opened
    click(2, 2, Qt::ControlModifier);    // Ctrl on plain text: a click
    // The two openers run side by side: their lines come in either order.
    std::vector<std::string> got = opened(2);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"[http://x.y/z]", "[https://example.com/a.b?q=1,]"}));
    EXPECT_FALSE(entry.session->terminal.lock()->selection_exists());
    // None of the panes' pseudo-terminals or wake-up sockets reached it.
    const std::string fds = read_text(log_ + ".fds");
    EXPECT_NE(fds.find("/dev/null"), std::string::npos) << fds;
    for (const char* ours : {"ptmx", "/dev/pts", "socket:"})
        EXPECT_EQ(fds.find(ours), std::string::npos) << ours << " in\n" << fds;
}

}  // namespace
}  // namespace brisko
