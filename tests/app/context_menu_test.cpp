/*
 * Builds context menus over bare pane widgets, triggers their entries directly and checks labels,
 * dispatch and lifetime. Lifetime is measured in two ways: by the ids in the shared callback
 * registry, compared with a snapshot taken before the menu is built, and by the use count of a
 * token that the handlers hold. Both must fall back to their starting values once a menu is gone,
 * however it went. The widgets need a QApplication to exist before a test runs.
 */
#include "app/context_menu.h"

#include "app/translation.h"
#include "binding/callbacks.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace brisko {
namespace {

std::set<vexabind::CallbackId> registered_ids() {
    std::set<vexabind::CallbackId> ids;
    for (const auto& [id, entry] : vexabind::callback_registry()) ids.insert(id);
    return ids;
}

// Only additions show: with {1, 2} before and {2, 5} now the result is {5}. Comparing with a
// snapshot keeps entries that were registered earlier out of the counts.
std::set<vexabind::CallbackId> ids_added_since(const std::set<vexabind::CallbackId>& before) {
    std::set<vexabind::CallbackId> added;
    for (vexabind::CallbackId id : registered_ids())
        if (!before.count(id)) added.insert(id);
    return added;
}

// Seven callables that count their own runs and share one token, so a test
// can tell when the registry has let go of all of them.
struct Recorder {
    std::shared_ptr<std::array<int, 7>> runs = std::make_shared<std::array<int, 7>>();

    // Each callable copies the shared pointer, so one set of actions raises the use count from 1
    // to 8. The counters therefore outlive a temporary Recorder for as long as a menu holds its
    // handlers.
    ContextMenuActions actions() const {
        auto count = [runs = runs](std::size_t i) { return [runs, i] { ++(*runs)[i]; }; };
        return {count(0), count(1), count(2), count(3), count(4), count(5), count(6)};
    }
};

// The texts of the menu's entries, "-" for a separator.
std::vector<std::string> entry_texts(const QMenu& menu) {
    std::vector<std::string> texts;
    for (const QAction* action : menu.actions())
        texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return texts;
}

// With separators skipped, an index here equals the callable's number in Recorder: 1 is Paste, 6
// is Close Workspace.
std::vector<QAction*> command_actions(const QMenu& menu) {
    std::vector<QAction*> actions;
    for (QAction* action : menu.actions())
        if (!action->isSeparator()) actions.push_back(action);
    return actions;
}

// The locale is not tied to a widget and would carry over into later tests, so the destructor puts
// English back however the test ends.
struct LocaleGuard {
    ~LocaleGuard() { set_ui_locale("en"); }
};

TEST(ContextMenu, LabelsFollowTheUiLocaleWithSeparatorsAfterThirdAndFifth) {
    struct Case {
        const char* locale;
        std::vector<std::string> expected;
    } cases[] = {
        {"en", {"Copy", "Paste", "Open in File Manager", "-", "Split Horizontally", "Split Vertically", "-",
                "New Tab", "Close Workspace"}},
        {"zh-CN", {"复制", "粘贴", "在文件管理器中打开", "-", "横向分屏", "纵向分屏", "-", "新建标签页",
                   "关闭工作区"}},
        {"fr-FR", {"Copy", "Paste", "Open in File Manager", "-", "Split Horizontally", "Split Vertically", "-",
                   "New Tab", "Close Workspace"}},
    };
    LocaleGuard restore;
    QWidget pane;
    for (const Case& c : cases) {
        set_ui_locale(c.locale);
        // The unique_ptr deletes the menu before the pane goes; a deleted QObject leaves its
        // parent's child list, so it is not deleted twice.
        std::unique_ptr<QMenu> menu(build_context_menu(&pane, Recorder().actions()));
        EXPECT_EQ(entry_texts(*menu), c.expected) << c.locale;
        EXPECT_EQ(menu->parent(), &pane) << c.locale;
    }
}

TEST(ContextMenu, EachEntryRunsOnlyItsOwnCallable) {
    QWidget pane;
    Recorder recorder;
    std::unique_ptr<QMenu> menu(build_context_menu(&pane, recorder.actions()));
    const std::vector<QAction*> actions = command_actions(*menu);
    ASSERT_EQ(actions.size(), 7u);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        actions[i]->trigger();
        std::array<int, 7> expected{};
        // The expectation is cumulative: after entry 2 it is {1, 1, 1, 0, 0, 0, 0}. Comparing the
        // whole array catches a wrong callable as well as one that ran twice.
        for (std::size_t j = 0; j <= i; ++j) expected[j] = 1;
        EXPECT_EQ(*recorder.runs, expected) << "after entry " << i;
    }
    // An entry left without a callable does nothing and stays quiet.
    ContextMenuActions partial = recorder.actions();
    // The Paste count is already 1 from the loop above and must stay there.
    partial.paste = nullptr;
    std::unique_ptr<QMenu> sparse(build_context_menu(&pane, std::move(partial)));
    testing::internal::CaptureStderr();
    command_actions(*sparse)[1]->trigger();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ((*recorder.runs)[1], 1);
}

TEST(ContextMenu, HandlersAreReleasedWhenTheirMenuGoes) {
    QWidget pane;
    Recorder recorder;
    const auto before = registered_ids();
    QPointer<QMenu> first = build_context_menu(&pane, recorder.actions());
    QPointer<QMenu> second = build_context_menu(&pane, recorder.actions());
    const auto added = ids_added_since(before);
    // Two menus of seven entries register 14 ids; the token count is those 14 handlers plus the
    // recorder itself.
    EXPECT_EQ(added.size(), 14u);
    EXPECT_EQ(recorder.runs.use_count(), 15);

    // One closes after a choice, as a popped-up menu does; the other goes
    // with the pane widget.
    command_actions(*first)[0]->trigger();
    first->setAttribute(Qt::WA_DeleteOnClose);
    first->close();
    // Closing only queues the deletion, and no event loop runs here, so the deferred delete has to
    // be delivered by hand before the pointer can be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(ids_added_since(before).size(), 7u);
    delete second.data();
    EXPECT_TRUE(ids_added_since(before).empty());
    EXPECT_EQ(recorder.runs.use_count(), 1);
    EXPECT_EQ((*recorder.runs)[0], 1);
}

TEST(ContextMenu, HandlerThatDestroysItsOwnMenuFinishesSafely) {
    // Closing the workspace removes the pane widget, and the menu with it,
    // while the close handler still runs.
    auto pane = std::make_unique<QWidget>();
    const auto before = registered_ids();
    auto token = std::make_shared<int>(0);
    ContextMenuActions actions;
    actions.close_workspace = [&pane, token] {
        pane.reset();
        ++*token;  // what the handler holds is still alive here
    };
    // The menu stays a raw pointer because the pane deletes it inside the handler; an owning
    // pointer would delete it again. Moving the actions leaves no second copy of the token in this
    // function, so its count can return to 1.
    QMenu* menu = build_context_menu(pane.get(), std::move(actions));
    command_actions(*menu)[6]->trigger();
    EXPECT_EQ(pane, nullptr);
    EXPECT_TRUE(ids_added_since(before).empty());
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(*token, 1);
}

TEST(ContextMenu, ShowPopsUpAtThePointAndDeletesItselfOnClose) {
    QWidget pane;
    pane.resize(400, 300);
    pane.show();
    Recorder recorder;
    const auto before = registered_ids();
    show_context_menu(&pane, 40, 30, recorder.actions());
    // The menu is reached as a child of the pane, and the QPointer turns null when it is deleted,
    // which the checks after closing rely on.
    QPointer<QMenu> menu = pane.findChild<QMenu*>();
    ASSERT_FALSE(menu.isNull());
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), pane.mapToGlobal(QPoint(40, 30)));
    EXPECT_EQ(ids_added_since(before).size(), 7u);
    EXPECT_EQ(recorder.runs.use_count(), 8);

    menu->close();  // dismissed without a choice
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu.isNull());
    EXPECT_TRUE(ids_added_since(before).empty());
    EXPECT_EQ(recorder.runs.use_count(), 1);
    EXPECT_EQ(*recorder.runs, (std::array<int, 7>{}));

    // A pane widget already gone: no menu, nothing kept.
    show_context_menu(nullptr, 40, 30, recorder.actions());
    EXPECT_TRUE(ids_added_since(before).empty());
    EXPECT_EQ(recorder.runs.use_count(), 1);
}

}  // namespace
}  // namespace brisko
