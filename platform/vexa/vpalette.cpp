/*
 * Keeps the extra brushes in one flat array beside the inherited roles, with reads and writes
 * sharing one index calculation.
 */
#include "vexa/vpalette.h"

namespace Vexa::Gui {

VPalette::VPalette(const QPalette& palette) : QPalette(palette) {}

std::size_t VPalette::slot(ColorGroup group, ColorType type) {
    std::size_t g = 0;
    switch (group) {
    case Disabled: g = 1; break;
    case Inactive: g = 2; break;
    default: g = 0; break;  // Active, Current (as seen here), All
    }
    // An out-of-range type falls back to the NoType entry, keeping the index inside the array.
    // Inactive TextTips is 2 * 8 + 2 = 18.
    const std::size_t t = (type >= 0 && type < ColorTypeCount) ? type : NoType;
    return g * ColorTypeCount + t;
}

const QBrush& VPalette::brush(ColorGroup group, ColorType type) const {
    // Resolved before indexing, because slot() would treat Current as Active.
    if (group == Current)
        group = currentColorGroup();
    return extra_[slot(group, type)];
}

void VPalette::setBrush(ColorGroup group, ColorType type, const QBrush& b) {
    if (group == All) {
        for (ColorGroup g : {Active, Disabled, Inactive})
            extra_[slot(g, type)] = b;
        return;
    }
    if (group == Current)
        group = currentColorGroup();
    extra_[slot(group, type)] = b;
}

}  // namespace Vexa::Gui
