// Fonts, colours, sizes, icons and the painter on a QImage.
#include "binding/font_ops.h"
#include "binding/painter_ops.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace vexabind;

namespace {

// QImage::pixel() on an RGB32 image reports alpha 0xff, so these constants need the full alpha
// byte or no comparison would ever match.
constexpr QRgb black = 0xff000000;
constexpr QRgb white = 0xffffffff;

// The constructor leaves the pixels uninitialised, so without the fill lit() could report leftover
// memory as drawn.
QImage black_image(int w = 40, int h = 40) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(black);
    return image;
}

// Scans row by row, left to right, and callers compare whole vectors, so expected points must be
// in that order: a 2 by 2 square gives (0,0), (1,0), (0,1), (1,1). A grey edge pixel from
// antialiasing counts as lit too.
std::vector<QPoint> lit(const QImage& image) {
    std::vector<QPoint> points;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != black)
                points.emplace_back(x, y);
    return points;
}

}  // namespace

TEST(FontOps, SettersAndMetrics) {
    FontHandle font = font_new();
    font_set_monospace(font);
    EXPECT_EQ(font->family(), QStringLiteral("monospace"));
    EXPECT_EQ(font->styleHint(), QFont::TypeWriter);
    font_set_point_size(font, 11);
    EXPECT_EQ(font->pointSize(), 11);
    // Comes after 11 has been set, so an ignored call can be told from one that resets the size.
    font_set_point_size(font, 0);
    EXPECT_EQ(font->pointSize(), 11) << "a size below 1 is ignored";
    font_set_bold(font, true);
    EXPECT_EQ(font->weight(), QFont::Bold);
    font_set_bold(font, false);
    EXPECT_EQ(font->weight(), QFont::Normal);
    font_set_italic(font, true);
    EXPECT_EQ(font->style(), QFont::StyleItalic);
    font_set_italic(font, false);
    EXPECT_EQ(font->style(), QFont::StyleNormal);
    font_set_full_hinting(font);
    EXPECT_EQ(font->hintingPreference(), QFont::PreferFullHinting);
    font_set_family(font, "DejaVu Sans");
    EXPECT_EQ(font->family(), QStringLiteral("DejaVu Sans"));

    // The expected values come from QFontMetrics on the same font, not from fixed numbers, because
    // they depend on the fonts installed. Only the comparison of M with i needs a proportional
    // face.
    const FontMetrics m = font_metrics(font);
    const QFontMetrics qm(*font);
    EXPECT_EQ(m.cell_width, qm.horizontalAdvance(QLatin1Char('M')));
    EXPECT_EQ(m.line_height, qm.height());
    EXPECT_EQ(m.ascent, qm.ascent());
    EXPECT_GT(m.cell_width, qm.horizontalAdvance(QLatin1Char('i')))
        << "the advance of M, not an average, in a proportional font";

    // Grid arithmetic divides by these: never 0, however small the font.
    QFont tiny = *font;
    tiny.setPixelSize(1);
    *font = tiny;
    const FontMetrics t = font_metrics(font);
    EXPECT_GE(t.cell_width, 1);
    EXPECT_GE(t.line_height, 1);
}

// Each invalid row has one component out of range: alpha 256, red -1 or green 300. All zeros is
// still valid, since full transparency is a colour.
TEST(ColorOps, ComponentsOutsideTheByteRangeGiveAnInvalidColour) {
    struct Row {
        int r, g, b, a;
        bool valid;
    };
    const Row rows[] = {{255, 255, 255, 255, true}, {0, 0, 0, 0, true},   {0, 0, 0, 256, false},
                        {-1, 0, 0, 255, false},     {0, 300, 0, 255, false}};
    for (const Row& row : rows) {
        ColorHandle c = color_new_rgba(row.r, row.g, row.b, row.a);
        EXPECT_EQ(c->isValid(), row.valid) << row.r << "," << row.g << "," << row.b << "," << row.a;
    }
    ColorHandle white_color = color_new_rgb(255, 255, 255);
    // The constant has alpha 0xff, so this also checks that the form without alpha gives an opaque
    // colour.
    EXPECT_EQ(white_color->rgba(), white);
    EXPECT_FALSE(color_new_rgb(-1, 0, 0)->isValid());
}

TEST(Handles, MoveOnlyAndFreedOnce) {
    static_assert(!std::is_copy_constructible_v<FontHandle>);
    static_assert(!std::is_copy_constructible_v<ColorHandle>);
    static_assert(!std::is_copy_constructible_v<SizeHandle>);
    static_assert(!std::is_copy_constructible_v<IconHandle>);
    static_assert(std::is_nothrow_move_constructible_v<FontHandle>);
    // Moved around, kept in a container, dropped: the sanitizers report a
    // second free or a leak.
    std::vector<SizeHandle> sizes;
    for (int i = 0; i < 4; ++i) {
        // Ownership goes from s to moved to the vector, so both locals are null when they go out
        // of scope and only the vector frees the size. The element at index 3 is 110 + 3 = 113
        // wide.
        SizeHandle s = size_new(110 + i, 0);
        SizeHandle moved = std::move(s);
        EXPECT_EQ(s, nullptr);
        sizes.push_back(std::move(moved));
    }
    EXPECT_EQ(*sizes[3], QSize(113, 0));
    FontHandle a = font_new();
    FontHandle b = font_new();
    b = std::move(a);  // b's first font is freed here
    ColorHandle c = color_new_rgb(1, 2, 3);
    // Whether the theme has this icon is not checked; only the ownership of the handle matters
    // here.
    IconHandle icon = icon_from_theme("mirelt-terminal");
    IconHandle other = std::move(icon);
    // Null must be accepted by each free function. Nothing is expected afterwards, so a failure
    // would show as a crash.
    font_free(nullptr);
    color_free(nullptr);
    size_free(nullptr);
    icon_free(nullptr);
}

TEST(PainterOps, FillsCoverExactlyTheirRectangle) {
    struct Row {
        const char* name;
        QRect rect;
        std::vector<QPoint> expected;
    };
    const Row rows[] = {
        {"one pixel", QRect(3, 4, 1, 1), {QPoint(3, 4)}},
        {"zero height", QRect(3, 4, 10, 0), {}},
        {"zero width", QRect(3, 4, 0, 10), {}},
        {"two by two", QRect(0, 0, 2, 2), {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)}},
    };
    for (const Row& row : rows) {
        // A new image for each row keeps one fill from showing up in the next result. The
        // painter's own scope ends painting before the pixels are read.
        QImage image = black_image(8, 8);
        {
            QPainter p(&image);
            painter_fill_rect(&p, row.rect.x(), row.rect.y(), row.rect.width(), row.rect.height(),
                              color_new_rgb(255, 255, 255));
        }
        EXPECT_EQ(lit(image), row.expected) << row.name;
    }
}

// The two clips do not overlap: the first covers 0 to 9 on both axes, the second 10 to 19. Had the
// second been intersected with the first, nothing could be painted and (15,15) would stay black.
TEST(PainterOps, ASecondClipReplacesTheFirstAndRestoreUndoesIt) {
    QImage image = black_image(20, 20);
    {
        QPainter p(&image);
        painter_save(&p);
        painter_set_clip_rect(&p, 0, 0, 10, 10);
        painter_set_clip_rect(&p, 10, 10, 10, 10);
        painter_fill_rect(&p, 0, 0, 20, 20, color_new_rgb(255, 255, 255));
        painter_restore(&p);
        // This pixel lies outside both clips, so red here shows that the restore removed clipping
        // altogether.
        painter_fill_rect(&p, 0, 19, 1, 1, color_new_rgb(255, 0, 0));  // unclipped again
    }
    EXPECT_EQ(image.pixel(5, 5), black) << "inside the first clip only";
    EXPECT_EQ(image.pixel(15, 15), white);
    EXPECT_EQ(image.pixel(10, 10), white);
    EXPECT_EQ(image.pixel(9, 9), black);
    EXPECT_EQ(image.pixel(0, 19), 0xffff0000);
}

TEST(PainterOps, LinesAndTextUseThePenAndTheBaseline) {
    QImage image = black_image(60, 40);
    FontHandle font = font_new();
    // A size in pixels keeps the text height independent of the screen resolution.
    font->setPixelSize(20);
    const int ascent = font_metrics(font).ascent;
    {
        QPainter p(&image);
        painter_set_pen_color(&p, color_new_rgb(255, 255, 255));
        painter_draw_line(&p, 0, 39, 59, 39);
        painter_set_font(&p, font);
        painter_draw_text(&p, 5, 30, "MH");
    }
    for (int x = 0; x < 60; ++x)
        ASSERT_EQ(image.pixel(x, 39), white) << "line pixel " << x;
    // The start values lie outside what the scan can find, so bottom is still -1 if no text pixel
    // was lit.
    int top = 40, bottom = -1, left = 60;
    for (const QPoint& pt : lit(image)) {
        // The line sits on row 39; counting it would make bottom 39 and hide where the text ends.
        if (pt.y() == 39)
            continue;
        top = std::min(top, pt.y());
        bottom = std::max(bottom, pt.y());
        left = std::min(left, pt.x());
    }
    ASSERT_GE(bottom, 0) << "text was drawn";
    EXPECT_LE(bottom, 30) << "glyphs without descenders end on the baseline";
    EXPECT_GE(top, 30 - ascent) << "and rise at most the ascent";
    // The text must reach more than 5 pixels above the baseline at 30, so a few stray dots would
    // not pass.
    EXPECT_LT(top, 25);
    EXPECT_GE(left, 5);
}
