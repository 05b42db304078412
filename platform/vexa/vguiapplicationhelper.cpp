/*
 * Decides between light and dark from a colour's lightness and builds palettes to match. One
 * palette copies the application's current colours, the other is made from fixed values; both then
 * pass through the same helper, which adds the extra colour types. That helper reads the window
 * and text colours back from the palette, so the ordinary roles must be in place before it runs.
 */
#include "vexa/vguiapplicationhelper.h"

#include <QGuiApplication>

namespace Vexa::Gui {

namespace {

// Extra colour types shared by both palette sources.
void fill_extra_types(VPalette& p, VGuiApplicationHelper::ColorType type) {
    // Any type other than dark, the unknown one included, takes the light values.
    const bool dark = type == VGuiApplicationHelper::DarkType;
    const QColor text = p.color(QPalette::Active, QPalette::WindowText);
    const QColor window = p.color(QPalette::Active, QPalette::Window);
    // Secondary text: the text colour moved a third of the way to the
    // window colour; it keeps a clear contrast on either theme.
    const QColor tips = QColor::fromRgbF(text.redF() + (window.redF() - text.redF()) / 3.0f,
                                         text.greenF() + (window.greenF() - text.greenF()) / 3.0f,
                                         text.blueF() + (window.blueF() - text.blueF()) / 3.0f);
    // Nearly transparent white or black (alpha 15 or 8 of 255), so the item tints whatever is
    // painted beneath it instead of covering it.
    p.setBrush(QPalette::All, VPalette::ItemBackground,
               dark ? QColor(255, 255, 255, 15) : QColor(0, 0, 0, 8));
    // In the fixed light palette the red channel goes from 65 towards 248 by a third: 65 + 183 / 3
    // = 126.
    p.setBrush(QPalette::All, VPalette::TextTips, tips);
    p.setBrush(QPalette::All, VPalette::TextTitle, text);
    p.setBrush(QPalette::All, VPalette::TextWarning, QColor(0xff, 0x57, 0x36));
    p.setBrush(QPalette::All, VPalette::LightLively, dark ? QColor(0x00, 0x81, 0xff)
                                                          : QColor(0x25, 0xb7, 0xff));
    p.setBrush(QPalette::All, VPalette::DarkLively, dark ? QColor(0x00, 0x60, 0xc0)
                                                         : QColor(0x00, 0x98, 0xff));
    p.setBrush(QPalette::All, VPalette::FrameBorder,
               dark ? QColor(255, 255, 255, 25) : QColor(0, 0, 0, 25));
}

}  // namespace

VGuiApplicationHelper* VGuiApplicationHelper::instance() {
    static VGuiApplicationHelper helper;
    return &helper;
}

VGuiApplicationHelper::ColorType VGuiApplicationHelper::toColorType(const QColor& color) {
    // Lightness runs from 0 to 255, so 127 is dark and 128 is light; the fixed window greys 0x25
    // (37) and 0xf8 (248) fall clearly on either side.
    return color.lightness() < 128 ? DarkType : LightType;
}

VGuiApplicationHelper::ColorType VGuiApplicationHelper::themeType() const {
    return toColorType(QGuiApplication::palette().color(QPalette::Active, QPalette::Window));
}

VPalette VGuiApplicationHelper::applicationPalette() const {
    VPalette p(QGuiApplication::palette());
    fill_extra_types(p, themeType());
    return p;
}

VPalette VGuiApplicationHelper::standardPalette(ColorType type) {
    VPalette p;
    const bool dark = type == DarkType;
    const QColor window = dark ? QColor(0x25, 0x25, 0x25) : QColor(0xf8, 0xf8, 0xf8);
    const QColor base = dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xff, 0xff, 0xff);
    const QColor text = dark ? QColor(0xc0, 0xc6, 0xd4) : QColor(0x41, 0x4d, 0x68);
    const QColor highlight(0x00, 0x81, 0xff);
    // Active and inactive groups get identical colours, so these roles look the same when a window
    // loses focus.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Window, window);
        p.setColor(g, QPalette::Base, base);
        p.setColor(g, QPalette::Button, window);
        p.setColor(g, QPalette::WindowText, text);
        p.setColor(g, QPalette::Text, text);
        p.setColor(g, QPalette::ButtonText, text);
        p.setColor(g, QPalette::Highlight, highlight);
        p.setColor(g, QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    }
    const QColor muted = dark ? QColor(0x6d, 0x7c, 0x88) : QColor(0x9f, 0xa6, 0xb3);
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::Base, base);
    p.setColor(QPalette::Disabled, QPalette::Button, window);
    p.setColor(QPalette::Disabled, QPalette::WindowText, muted);
    p.setColor(QPalette::Disabled, QPalette::Text, muted);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
    // A factor of 130 divides the colour's HSV value by 1.3, giving a dimmer blue for disabled
    // selections.
    p.setColor(QPalette::Disabled, QPalette::Highlight, highlight.darker(130));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    // Must follow the role assignments above. The extra types derive from the active group and are
    // stored for all groups, so disabled widgets get the same secondary text colour as active
    // ones.
    fill_extra_types(p, dark ? DarkType : LightType);
    return p;
}

}  // namespace Vexa::Gui
