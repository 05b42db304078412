// The stand-in main window with its title bar, font sizes and palettes.
#include "vexa/vfontsizemanager.h"
#include "vexa/vguiapplicationhelper.h"
#include "vexa/vmainwindow.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using Vexa::Gui::VGuiApplicationHelper;
using Vexa::Gui::VPalette;
using Vexa::Widget::VFontSizeManager;
using Vexa::Widget::VMainWindow;
using Vexa::Widget::VTitlebar;

// The window is shown only at the end, so the bar and its custom widget are checked first on a
// window that has no screen surface yet.
TEST(VMainWindow, TitlebarHoldsTheCustomWidgetAndShowsItWithTheWindow) {
    VMainWindow window;
    VTitlebar* bar = window.titlebar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(window.titlebar(), bar) << "the same bar on every call";
    EXPECT_EQ(window.menuWidget(), bar);

    auto* first = new QWidget;
    bar->setCustomWidget(first, false);
    // The bar becomes the Qt parent and so the owner, which is why the test deletes neither widget
    // itself.
    EXPECT_EQ(first->parentWidget(), bar);
    // A QPointer turns null when its object is destroyed. It is checked right after the
    // replacement with no event loop between, so a deleteLater() would still leave it set and
    // fail.
    QPointer<QWidget> first_alive = first;
    auto* second = new QLabel(QStringLiteral("tabs"));
    bar->setCustomWidget(second, false);
    EXPECT_TRUE(first_alive.isNull()) << "a replaced custom widget is deleted";
    EXPECT_EQ(bar->customWidget(), second);

    window.resize(400, 300);
    window.show();
    // Waiting runs the event loop until the window is on screen, so the visibility and width below
    // are read after the layout has worked.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(second->isVisible());
    EXPECT_GT(second->width(), 0);
}

TEST(VMainWindow, TitlebarKeepsItsOwnCopyOfTheIcon) {
    VMainWindow window;
    {
        // The pixmap and the icon end with this block, so the reads below depend on what the title
        // bar kept.
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::red);
        QIcon icon(pixmap);
        window.titlebar()->setIcon(icon);
    }
    EXPECT_FALSE(window.titlebar()->icon().isNull());
    auto* label = window.titlebar()->findChild<QLabel*>(QStringLiteral("VTitlebarIcon"));
    ASSERT_NE(label, nullptr);
    // This window is not shown, so isVisible() would be false for every child; isHidden() is true
    // only for a child that was hidden explicitly.
    EXPECT_FALSE(label->isHidden());
}

TEST(VFontSizeManager, EverySizeTypeIsPositiveAndTheTabLabelFollowsTheAppFont) {
    // The application font is shared by the whole process, so it is put back at the end for the
    // tests that follow.
    const QFont saved = QApplication::font();
    for (int px : {1, 13, 40}) {
        QFont f = saved;
        f.setPixelSize(px);
        QApplication::setFont(f);
        // The loop includes SizeTypeCount itself, so even that value must give a positive size. At
        // 1 px, a size made by subtracting from the font would fall to zero or below.
        for (int t = 0; t <= VFontSizeManager::SizeTypeCount; ++t) {
            EXPECT_GT(VFontSizeManager::instance()->fontPixelSize(
                          static_cast<VFontSizeManager::SizeType>(t)),
                      0)
                << "type " << t << " at " << px << " px";
        }
        EXPECT_EQ(VFontSizeManager::instance()->fontPixelSize(VFontSizeManager::TabLabel), px);
    }
    QApplication::setFont(saved);
}

TEST(VGuiApplicationHelper, ThemeTypeFollowsTheWindowColourLive) {
    const QPalette saved = QApplication::palette();
    struct Row {
        QColor window;
        VGuiApplicationHelper::ColorType expected;
    };
    for (const Row& row : {Row{QColor(0x20, 0x20, 0x20), VGuiApplicationHelper::DarkType},
                           Row{QColor(0xf0, 0xf0, 0xf0), VGuiApplicationHelper::LightType}}) {
        QPalette p = saved;
        p.setColor(QPalette::Window, row.window);
        QApplication::setPalette(p);
        // No events are processed after setPalette(), so the answer must already follow the new
        // palette here.
        EXPECT_EQ(VGuiApplicationHelper::instance()->themeType(), row.expected)
            << row.window.name().toStdString();
    }
    QApplication::setPalette(saved);
}

TEST(VPalette, SecondaryTextReadsOnTheWindowInBothThemes) {
    for (auto type : {VGuiApplicationHelper::LightType, VGuiApplicationHelper::DarkType}) {
        const VPalette p = VGuiApplicationHelper::standardPalette(type);
        const QColor tips = p.brush(QPalette::Current, VPalette::TextTips).color();
        const QColor window = p.color(QPalette::Current, QPalette::Window);
        ASSERT_TRUE(tips.isValid());
        // Lightness runs from 0 to 255, and the absolute difference lets one limit serve dark text
        // on light and light text on dark.
        EXPECT_GT(std::abs(tips.lightness() - window.lightness()), 80) << "type " << type;
        EXPECT_NE(p.color(QPalette::Current, QPalette::HighlightedText),
                  p.color(QPalette::Current, QPalette::Highlight));
        // The extra types survive a copy, as the binding's reads need.
        const VPalette copy = p;
        EXPECT_EQ(copy.brush(QPalette::Current, VPalette::TextTips).color(), tips);
    }
}
