// The stand-in tab bar: add button, per-tab size limits, synchronous
// signals and plain-text titles that never become shortcuts.
#include "vexa/vtabbar.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

using Vexa::Widget::VTabBar;

namespace {

// Checks a QTabBar subclass through real widgets: its add button, the timing of its signals, its
// per-tab width limits and its literal titles. The button is found by object name, null if there
// is none, and belongs to the bar. No test waits for signals, so counts and geometry must be right
// as soon as a call returns. Only the shortcut test waits, for its window to become active.
QToolButton* add_button(VTabBar& bar) {
    return bar.findChild<QToolButton*>(QStringLiteral("AddButton"));
}

}  // namespace

TEST(VTabBar, AddButtonShowsOnlyWhenAskedAndRequestsATab) {
    VTabBar bar;
    bar.setExpanding(false);
    bar.addTab(QStringLiteral("one"));
    bar.resize(400, 30);
    // isVisible() is false for any child of a hidden parent, so without this the later check for a
    // visible button could not pass.
    bar.show();
    QToolButton* button = add_button(bar);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isVisible());
    // Taken before the button appears, as the base for the comparison below.
    const int plain_width = bar.sizeHint().width();

    bar.setVisibleAddButton(true);
    EXPECT_TRUE(button->isVisible());
    EXPECT_GT(bar.sizeHint().width(), plain_width) << "the hint leaves room for the button";
    // Beside the last tab, not on top of it.
    EXPECT_GE(button->geometry().left(), bar.tabRect(0).right());

    QSignalSpy requested(&bar, &VTabBar::tabAddRequested);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(requested.count(), 1);
}

TEST(VTabBar, SignalsAreEmittedInsideTheChangingCall) {
    VTabBar bar;
    QSignalSpy current(&bar, &QTabBar::currentChanged);
    QSignalSpy moved(&bar, &QTabBar::tabMoved);
    bar.addTab(QStringLiteral("a"));
    ASSERT_EQ(current.count(), 1) << "the first tab becomes current at once";
    EXPECT_EQ(current.at(0).at(0).toInt(), 0);
    bar.addTab(QStringLiteral("b"));
    // Adding b left the current tab alone, so this makes the second currentChanged.
    bar.setCurrentIndex(1);
    EXPECT_EQ(current.count(), 2);
    bar.moveTab(1, 0);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(0).toInt(), 1);
    EXPECT_EQ(moved.at(0).at(1).toInt(), 0);
    bar.removeTab(bar.currentIndex());
    // The four are the first tab, setCurrentIndex, the move of the current tab from 1 to 0, and
    // this removal.
    EXPECT_EQ(current.count(), 4) << "removing the current tab changes the current index";

    for (const char* sig : {"currentChanged(int)", "tabCloseRequested(int)", "tabMoved(int,int)",
                            "tabAddRequested()"}) {
        // Looks signals up by signature, inherited ones included; -1 means there is none.
        EXPECT_GE(bar.metaObject()->indexOfSignal(sig), 0) << sig;
    }
}

// Limits belong to a tab, not to an index, so they must travel with it through moves and removals.
TEST(VTabBar, TabLimitsClampTheHintAndFollowMoves) {
    VTabBar bar;
    bar.setExpanding(false);
    bar.addTab(QStringLiteral("x"));
    bar.addTab(QString(200, QLatin1Char('w')));  // far wider than 450 px unclamped
    bar.addTab(QStringLiteral("z"));
    bar.setTabMinimumSize(0, QSize(110, 0));
    bar.setTabMaximumSize(1, QSize(450, 16777215));
    // Wide enough that the tabs are not squeezed, so the widths come from the limits alone.
    bar.resize(4000, 40);

    struct Row {
        int index;
        int min_width;
        int max_width;
    };
    const auto check = [&](const char* when, std::initializer_list<Row> rows) {
        for (const Row& r : rows) {
            const int w = bar.tabRect(r.index).width();
            EXPECT_GE(w, r.min_width) << when << " tab " << r.index;
            EXPECT_LE(w, r.max_width) << when << " tab " << r.index;
        }
    };
    // The long title is cut to exactly 450, while x is raised to at least 110 without taking on
    // its neighbour's maximum.
    check("before the move", {{0, 110, 449}, {1, 450, 450}});
    EXPECT_EQ(bar.tabMinimumSize(0), QSize(110, 0));

    bar.moveTab(0, 2);  // x goes last: its minimum goes with it
    EXPECT_EQ(bar.tabText(2), QStringLiteral("x"));
    EXPECT_EQ(bar.tabMinimumSize(2), QSize(110, 0));
    EXPECT_EQ(bar.tabMaximumSize(0), QSize(450, 16777215));
    check("after the move", {{2, 110, 449}, {0, 450, 450}});

    // Removing the current tab: the handler of currentChanged, running
    // inside removeTab, already sees the limits in the new order.
    bar.setCurrentIndex(0);
    // The order is now w, z, x. Removing w leaves x at index 1, the last, so the handler must read
    // 110 there; limits still in the old order would give those of z.
    QSize seen;
    auto c = QObject::connect(&bar, &QTabBar::currentChanged,
                              [&](int i) { seen = bar.tabMinimumSize(bar.count() - 1); (void)i; });
    bar.removeTab(0);
    // The next removal changes the current tab again and would overwrite seen.
    QObject::disconnect(c);
    EXPECT_EQ(seen, QSize(110, 0));
    EXPECT_EQ(bar.tabMinimumSize(1), QSize(110, 0)) << "limits follow a removal too";
    // removeTab is not virtual in QTabBar, so this call does not go through the subclass's own
    // version, yet the limits must still shift.
    static_cast<QTabBar&>(bar).removeTab(0);  // through the base class
    EXPECT_EQ(bar.tabMinimumSize(0), QSize(110, 0));
    // Only x is left, so index 1 names no tab and gives an invalid size.
    EXPECT_EQ(bar.tabMinimumSize(1), QSize(-1, -1));
}

TEST(VTabBar, TitlesArePlainTextAndTakeNoShortcut) {
    // The same window twice: with Qt's tab bar "t&wo" grabs Alt+W (the
    // positive control), with ours the key reaches the focused widget.
    struct Row {
        const char* name;
        bool ours;
        bool expect_switch;
    };
    for (const Row& row : {Row{"QTabBar", false, true}, Row{"VTabBar", true, false}}) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // The layout hands both widgets to the window, which deletes them at the end of each
        // round.
        QTabBar* bar = row.ours ? new VTabBar : new QTabBar;
        auto* edit = new QWidget;
        edit->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(bar);
        layout->addWidget(edit);
        if (row.ours) {
            // QTabBar's addTab and setTabText are not virtual, so a base pointer would bypass the
            // subclass's versions.
            auto* vbar = static_cast<VTabBar*>(bar);
            vbar->addTab(QStringLiteral("one"));
            vbar->addTab(QStringLiteral("t&wo"));
            EXPECT_EQ(vbar->tabText(1), QStringLiteral("t&wo"));
            vbar->setTabText(0, QStringLiteral("&&&"));
            EXPECT_EQ(vbar->tabText(0), QStringLiteral("&&&"));
        } else {
            bar->addTab(QStringLiteral("one"));
            bar->addTab(QStringLiteral("t&wo"));
        }
        window.show();
        window.activateWindow();
        // Shortcuts fire only in the active window, so without this the key could fail to switch
        // tabs for the wrong reason.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << row.name;
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_W, Qt::AltModifier);
        // The first tab is current from the start, so index 1 means the shortcut fired.
        EXPECT_EQ(bar->currentIndex() == 1, row.expect_switch) << row.name;
    }
}

// Covers the default and the stored value only; no drag is tried.
TEST(VTabBar, DragableIsStored) {
    VTabBar bar;
    EXPECT_TRUE(bar.dragable());
    bar.setDragable(false);
    EXPECT_FALSE(bar.dragable());
}

namespace {

// A bar set up as the program sets it up, alone in a row of a container as
// the title bar holds it.
struct BarInARow {
    QWidget row;
    VTabBar* bar = new VTabBar;
    explicit BarInARow(int width) {
        auto* layout = new QHBoxLayout(&row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        bar->setTabsClosable(true);
        bar->setVisibleAddButton(true);
        bar->setExpanding(false);
        bar->setDocumentMode(true);
        bar->setMovable(true);
        layout->addWidget(bar, 0, Qt::AlignVCenter);
        row.resize(width, 40);
        row.show();
        QTest::qWait(20);
    }
    void add(const QString& title) {
        const int i = bar->addTab(title);
        bar->setTabMinimumSize(i, QSize(110, 0));
        bar->setTabMaximumSize(i, QSize(450, 16777215));
        bar->setCurrentIndex(i);
        QTest::qWait(20);
    }
    // A child of the bar, in the row's coordinates; empty when hidden.
    QRect in_row(const char* name) const {
        const auto* button = row.findChild<QToolButton*>(QLatin1String(name));
        if (button == nullptr || !button->isVisible())
            return {};
        return QRect(button->mapTo(&row, QPoint(0, 0)), button->size());
    }
};

}  // namespace

// The window's layout must not move when the first tab arrives: an empty bar
// is already as high as a bar with tabs.
TEST(VTabBar, AnEmptyBarIsAsHighAsOneWithTabs) {
    BarInARow empty(600);
    const int before = empty.row.sizeHint().height();
    EXPECT_EQ(empty.bar->sizeHint().height(), empty.bar->minimumSizeHint().height());
    empty.add(QStringLiteral("bash"));
    EXPECT_EQ(empty.row.sizeHint().height(), before);
    EXPECT_EQ(empty.bar->height(), empty.bar->tabRect(0).height());

    VTabBar plain;  // no close buttons, no document mode
    const int plain_empty = plain.sizeHint().height();
    plain.addTab(QStringLiteral("x"));
    EXPECT_EQ(plain.sizeHint().height(), plain_empty);
}

// The add button follows the last tab while the tabs fit; once they do not,
// the bar scrolls them with its arrows and the button stays clear of both
// the arrows and the tabs.
TEST(VTabBar, TheAddButtonKeepsClearOfTheScrollArrows) {
    BarInARow tabs(560);
    bool scrolled = false;
    for (int n = 1; n <= 9; ++n) {
        tabs.add(QStringLiteral("tab %1").arg(n));
        const QRect add = tabs.in_row("AddButton");
        const QRect left = tabs.in_row("ScrollLeftButton");
        const QRect right = tabs.in_row("ScrollRightButton");
        const QRect bar(tabs.bar->pos(), tabs.bar->size());
        ASSERT_FALSE(add.isEmpty()) << n << " tabs";
        EXPECT_FALSE(add.intersects(bar)) << n << " tabs: over the tabs";
        EXPECT_LE(add.right(), tabs.row.width() - 1) << n << " tabs";
        if (left.isEmpty()) {
            EXPECT_EQ(add.left(), bar.x() + tabs.bar->tabRect(n - 1).right() + 1) << n << " tabs";
            continue;
        }
        scrolled = true;
        EXPECT_FALSE(add.intersects(left) || add.intersects(right)) << n << " tabs: over the arrows";
        EXPECT_GE(add.left(), right.right() + 1) << n << " tabs";
    }
    EXPECT_TRUE(scrolled) << "the tabs always fitted";
}

// A bar with no row to sit in keeps the button over its own end, left of
// the arrows.
TEST(VTabBar, AloneTheAddButtonSitsLeftOfTheScrollArrows) {
    VTabBar bar;
    bar.setExpanding(false);
    bar.setVisibleAddButton(true);
    bar.resize(300, 30);
    bar.show();
    for (int n = 0; n < 8; ++n) {
        const int i = bar.addTab(QStringLiteral("tab %1").arg(n));
        bar.setTabMinimumSize(i, QSize(110, 0));
    }
    QTest::qWait(20);
    const QToolButton* add = add_button(bar);
    const auto* left = bar.findChild<QToolButton*>(QStringLiteral("ScrollLeftButton"));
    ASSERT_NE(left, nullptr);
    ASSERT_TRUE(left->isVisible());
    EXPECT_LE(add->geometry().right(), left->geometry().left() - 1);
}

// Beside the bar, the button goes with it and comes back when the bar
// leaves its row.
TEST(VTabBar, TheButtonGoesWithTheBar) {
    auto tabs = std::make_unique<BarInARow>(400);
    tabs->add(QStringLiteral("one"));
    QPointer<QToolButton> button = tabs->row.findChild<QToolButton*>(QStringLiteral("AddButton"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->parentWidget(), &tabs->row);
    QWidget elsewhere;
    tabs->bar->setParent(&elsewhere);
    EXPECT_EQ(button->parentWidget(), tabs->bar);
    tabs->bar->setParent(&tabs->row);
    QTest::qWait(20);
    delete tabs->bar;
    EXPECT_FALSE(button);
}
