// Main window, title bar, tab bar and label style operations.
#include "binding/vexabind.h"
#include "vexa/vfontsizemanager.h"
#include "vexa/vguiapplicationhelper.h"
#include "vexa/vmainwindow.h"
#include "vexa/vtabbar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QStyleOptionTab>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vexabind;

// main_window_set_titlebar_widget wraps the bar in a container widget with its own layout and puts
// that container under the title bar. The bar's parent is therefore the container and its
// grandparent the title bar, and zero margins and spacing keep gaps away from the tabs.
TEST(MainWindowOps, TitlebarWidgetGoesIntoAContainerAndShowsWithTheWindow) {
    VMainWindow* window = main_window_new();
    VTabBar* bar = tab_bar_new();
    main_window_set_titlebar_widget(window, bar);
    QWidget* container = bar->parentWidget();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->parentWidget(), window->titlebar());
    EXPECT_EQ(container->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(container->layout()->spacing(), 0);

    {
        // An unknown theme name gives a valid handle to a null icon, so it can be dereferenced.
        // Filling it with a painted pixmap makes the icon checks independent of the installed icon
        // theme.
        IconHandle icon = icon_from_theme("no-such-icon-anywhere");
        EXPECT_TRUE(icon->isNull());
        QPixmap pixmap(8, 8);
        pixmap.fill(Qt::blue);
        *icon = QIcon(pixmap);
        main_window_set_titlebar_icon(window, icon);
        widget_set_window_icon(window, icon);
    }  // the handle goes; the window and the bar keep their copies
    EXPECT_FALSE(window->titlebar()->icon().isNull());
    EXPECT_FALSE(window->windowIcon().isNull());

    // The bytes e2 9c 93 are the UTF-8 form of U+2713, so a title read as Latin-1 would come out
    // as three characters and fail.
    widget_set_window_title(window, "brisko \xe2\x9c\x93");
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("brisko \xe2\x9c\x93"));
    window->resize(500, 300);
    widget_show(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // QWidget::isVisible() needs the ancestors to be shown too, so this also catches a container
    // that was left hidden.
    EXPECT_TRUE(bar->isVisible());
    // The bar is a descendant of the title bar by now, so Qt's parent ownership deletes it as
    // well.
    delete window;
}

TEST(MainWindowOps, NotAMainWindowChangesNothing) {
    QWidget plain;
    QWidget child;
    main_window_set_titlebar_widget(&plain, &child);
    EXPECT_EQ(child.parentWidget(), nullptr);
    EXPECT_TRUE(plain.findChildren<QWidget*>().isEmpty()) << "no container was made";
    main_window_set_titlebar_icon(&plain, icon_from_theme("x"));
}

TEST(MainWindowOps, NullCheckFailsWithTheAssertionText) {
    // FAIL() returns from the test and does not throw by default, so the handler below sees what
    // expect_non_null throws. Its text must match to the letter.
    try {
        expect_non_null(nullptr);
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "assertion failed: !ptr.is_null()");
    }
}

namespace {

struct Recorded {
    std::vector<std::string> calls;
};

}  // namespace

TEST(TabBarOps, TheFourSignalsReachHandlersThroughTheRelayByTheirTexts) {
    VTabBar* bar = tab_bar_new();
    tab_bar_set_tabs_closable(bar, true);
    tab_bar_set_visible_add_button(bar, true);
    tab_bar_set_expanding(bar, false);
    tab_bar_set_movable(bar, true);
    tab_bar_set_dragable(bar, false);
    std::vector<std::string> calls;
    // A handler is reached in three steps: an id is taken, a callback is registered under it, and
    // the relay connects the signal, named by its text, to that id. The callbacks hold `calls` by
    // reference, so they are unregistered before it goes out of scope.
    const CallbackId current = next_callback_id(), close = next_callback_id(),
                     moved = next_callback_id(), add = next_callback_id();
    register_callback_i32(current, [&](int i) { calls.push_back("current " + std::to_string(i)); });
    register_callback_i32(close, [&](int i) { calls.push_back("close " + std::to_string(i)); });
    register_callback_i32_i32(moved, [&](int a, int b) {
        calls.push_back("moved " + std::to_string(a) + " " + std::to_string(b));
    });
    register_callback0(add, [&] { calls.push_back("add"); });
    // Connecting comes before the first tab is added, because that addition already emits a signal
    // that must be recorded.
    ASSERT_TRUE(relay_connect_i32(bar, "currentChanged(int)", current));
    ASSERT_TRUE(relay_connect_i32(bar, "tabCloseRequested(int)", close));
    ASSERT_TRUE(relay_connect_i32_i32(bar, "tabMoved(int,int)", moved));
    ASSERT_TRUE(relay_connect0(bar, "tabAddRequested()", add));

    EXPECT_EQ(tab_bar_add_tab(bar, "one"), 0);
    // A tab bar makes its first tab current by itself and emits synchronously, so the record is
    // there when the call returns. The second tab leaves the current index at 0 and records
    // nothing.
    EXPECT_EQ(calls, std::vector<std::string>{"current 0"}) << "inside tab_bar_add_tab";
    EXPECT_EQ(tab_bar_add_tab(bar, "t&wo"), 1);
    // Qt tab bars read & as a mnemonic mark, yet the text must come back as it was given, with one
    // ampersand.
    EXPECT_EQ(tab_bar_tab_text(bar, 1), "t&wo");
    tab_bar_set_tab_text(bar, 0, "\xe4\xb8\x80");
    EXPECT_EQ(tab_bar_tab_text(bar, 0), "\xe4\xb8\x80");
    tab_bar_set_current_index(bar, 1);
    // Moving the current tab from 1 to 0 yields two records, "moved 1 0" and then "current 0",
    // since the same tab stays current under a new index.
    bar->moveTab(1, 0);
    bar->resize(600, 40);
    bar->show();
    // Clicking the close button just sends a request, and tab 1 stays. The last record shows this:
    // with tab 1 gone, removing tab 0 would empty the bar and report -1 instead of 0.
    QWidget* close_button = bar->tabButton(1, QTabBar::RightSide);
    ASSERT_NE(close_button, nullptr);
    QTest::mouseClick(close_button, Qt::LeftButton);
    QToolButton* add_button = bar->findChild<QToolButton*>(QStringLiteral("AddButton"));
    ASSERT_NE(add_button, nullptr);
    QTest::mouseClick(add_button, Qt::LeftButton);
    tab_bar_remove_tab(bar, 0);  // the current tab: the bar picks another
    const std::vector<std::string> expected{"current 0", "current 1", "moved 1 0",
                                            "current 0", "close 1",   "add",
                                            "current 0"};
    EXPECT_EQ(calls, expected);
    for (CallbackId id : {current, close, moved, add})
        unregister_callback(id);
    delete bar;
}

TEST(TabBarOps, InstallsTheLabelStyle) {
    VTabBar* bar = tab_bar_new();
    tab_bar_install_label_style(bar);
    QStyle* style = bar->style();
    EXPECT_NE(dynamic_cast<VexaTabLabelStyle*>(style), nullptr);
    // The bar goes first because a widget must not outlive the style it uses.
    delete bar;
    delete style;  // the bar does not own it
}

namespace {

// A new QImage has undefined pixels, so the fill gives both images of a comparison the same start.
QImage blank(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

// The expected picture is painted with plain QPainter calls and compared pixel by pixel with the
// style's drawing, so one comparison covers font, colour, elision and placement.
TEST(TabLabelStyle, DrawsTheElidedTitleCentredInTheThemeColours) {
    using Vexa::Gui::VGuiApplicationHelper;
    using Vexa::Gui::VPalette;
    VexaTabLabelStyle style(nullptr);
    QFont font = QApplication::font();
    font.setPixelSize(Vexa::Widget::VFontSizeManager::instance()->fontPixelSize(
        Vexa::Widget::VFontSizeManager::TabLabel));
    font.setWeight(QFont::Medium);
    const QFontMetrics fm(font);
    const QString long_title(80, QLatin1Char('w'));
    const int width = 200;
    const QString long_elided = fm.elidedText(long_title, Qt::ElideRight, width - 30);
    // Guards the setup: the title must really be cut at 200 - 30 = 170 pixels, or the elided rows
    // would test nothing. 0x2026 is the ellipsis character.
    ASSERT_TRUE(long_elided.endsWith(QChar(0x2026)));
    ASSERT_LE(fm.horizontalAdvance(long_elided), width - 30);
    // A long title with ampersands is measured as it is shown.
    const QString amp_title = QStringLiteral("a&b ") + long_title;
    // Elision must run on the text with a single ampersand. Measuring "a&&b ..." would count a
    // character that is not shown and could cut the title too early.
    const QString amp_elided = fm.elidedText(amp_title, Qt::ElideRight, width - 30);

    const VPalette palette = VGuiApplicationHelper::standardPalette(
        VGuiApplicationHelper::instance()->themeType());
    struct Row {
        const char* name;
        QString option_text;  // as the tab bar hands it over
        QString drawn;        // what must appear
        bool selected;
    };
    const Row rows[] = {
        {"fits, not selected", QStringLiteral("bash"), QStringLiteral("bash"), false},
        {"fits, selected", QStringLiteral("bash"), QStringLiteral("bash"), true},
        {"ampersand shown as itself", QStringLiteral("t&&wo"), QStringLiteral("t&wo"), false},
        {"too long, elided", long_title, long_elided, true},
        {"too long with an ampersand", QStringLiteral("a&&b ") + long_title, amp_elided, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QStyleOptionTab option;
        option.rect = QRect(0, 0, width, 30);
        option.text = row.option_text;
        option.state = QStyle::State_Enabled;
        if (row.selected)
            option.state |= QStyle::State_Selected;
        QImage got = blank(option.rect.size());
        {
            QPainter p(&got);
            style.drawControl(QStyle::CE_TabBarTabLabel, &option, &p, nullptr);
        }
        QImage want = blank(option.rect.size());
        {
            QPainter p(&want);
            p.setFont(font);
            p.setPen(row.selected ? palette.color(QPalette::Current, QPalette::HighlightedText)
                                  : palette.brush(QPalette::Current, VPalette::TextTips).color());
            p.drawText(QRectF(option.rect), row.drawn, QTextOption(Qt::AlignCenter));
        }
        EXPECT_EQ(got, want);
        EXPECT_NE(got, blank(option.rect.size())) << "something was drawn";
    }
}

TEST(TabLabelStyle, AnythingElseIsTheBaseStylesDrawing) {
    VexaTabLabelStyle style(nullptr);
    QStyleOptionButton button;
    button.rect = QRect(0, 0, 80, 24);
    button.text = QStringLiteral("OK");
    button.state = QStyle::State_Enabled;
    // A plain option under the tab label element: the element alone must not decide, because the
    // style would otherwise read tab fields that are not there.
    QStyleOption not_a_tab;
    not_a_tab.rect = QRect(0, 0, 80, 24);
    struct Row {
        const char* name;
        QStyle::ControlElement element;
        const QStyleOption* option;
    };
    for (const Row& row : {Row{"push button", QStyle::CE_PushButton, &button},
                           Row{"label without a tab option", QStyle::CE_TabBarTabLabel, &not_a_tab}}) {
        QImage got = blank(QSize(80, 24)), want = blank(QSize(80, 24));
        {
            QPainter p(&got);
            style.drawControl(row.element, row.option, &p, nullptr);
        }
        {
            QPainter p(&want);
            style.baseStyle()->drawControl(row.element, row.option, &p, nullptr);
        }
        EXPECT_EQ(got, want) << row.name;
    }
}

namespace {

// Counts show and hide events of the scroll buttons, in order.
struct VisibilityLog : QObject {
    std::vector<std::string> events;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show || e->type() == QEvent::Hide)
            events.push_back(o->objectName().toStdString() +
                             (e->type() == QEvent::Show ? " show" : " hide"));
        // False lets the event go on to the button, so watching does not change its visibility.
        return false;
    }
};

}  // namespace

// widget_relayout must act on one combination, a hidden scroll button whose partner exists and is
// visible. It shows and hides that button once; the other rows must cause no event.
TEST(WidgetRelayout, ScrollButtonLeftHiddenBesideAVisiblePartnerIsShownAndHiddenOnce) {
    struct Row {
        const char* name;
        bool scroll_visible;
        bool partner_present;
        bool partner_visible;
        bool expect_fix;
    };
    const Row rows[] = {
        {"hidden beside visible partner", false, true, true, true},
        {"already visible", true, true, true, false},
        {"partner hidden", false, true, false, false},
        {"partner absent", false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget top;
        auto* w = new QWidget(&top);
        auto* layout = new QHBoxLayout(w);
        VisibilityLog log;
        for (auto [scroll, partner] : {std::pair{"ScrollLeftButton", "leftButton"},
                                       std::pair{"ScrollRightButton", "rightButton"}}) {
            auto* button = new QToolButton(w);
            button->setObjectName(QLatin1String(scroll));
            // An explicit setVisible(false) before the window is shown makes the button stay
            // hidden when top.show() shows the other children.
            button->setVisible(row.scroll_visible);
            layout->addWidget(button);
            if (row.partner_present) {
                auto* other = new QWidget(w);
                other->setObjectName(QLatin1String(partner));
                other->setVisible(row.partner_visible);
            }
        }
        top.show();
        // The filters are installed after top.show(), so the events of the first showing stay out
        // of the log.
        for (auto* b : w->findChildren<QToolButton*>())
            b->installEventFilter(&log);
        widget_relayout(w);
        const std::vector<std::string> fixed{"ScrollLeftButton show", "ScrollLeftButton hide",
                                             "ScrollRightButton show", "ScrollRightButton hide"};
        EXPECT_EQ(log.events, row.expect_fix ? fixed : std::vector<std::string>{});
        for (auto* b : w->findChildren<QToolButton*>())
            EXPECT_EQ(b->isVisible(), row.scroll_visible) << "ends as it started";
    }
}
