#pragma once
// A QPalette with the toolkit's extra colour types on top of Qt's roles.

#include <QBrush>
#include <QPalette>
#include <array>

namespace Vexa::Gui {

class VPalette : public QPalette {
public:
    // TextTips (2) is a secondary text colour, used for the labels of tabs
    // that are not selected.
    enum ColorType {
        NoType = 0,
        ItemBackground,
        TextTips,
        TextTitle,
        TextWarning,
        LightLively,
        DarkLively,
        FrameBorder,
        ColorTypeCount
    };
    using QPalette::brush;

    VPalette() = default;
    explicit VPalette(const QPalette& palette);

    const QBrush& brush(ColorGroup group, ColorType type) const;
    void setBrush(ColorGroup group, ColorType type, const QBrush& brush);

private:
    static std::size_t slot(ColorGroup group, ColorType type);

    // Active, Disabled, Inactive; Current and All map onto Active.
    std::array<QBrush, 3 * ColorTypeCount> extra_{};
};

static_assert(VPalette::TextTips == 2);

}  // namespace Vexa::Gui
