/*
 * Turns a size type into pixels by scaling the application font's pixel size, read anew on each
 * call, so no size is cached.
 */
#include "vexa/vfontsizemanager.h"

#include <QApplication>
#include <QFontInfo>
#include <algorithm>
#include <array>
#include <cmath>

namespace Vexa::Widget {

VFontSizeManager* VFontSizeManager::instance() {
    static VFontSizeManager manager;
    return &manager;
}

int VFontSizeManager::fontPixelSize(SizeType type) const {
    // Steps relative to the body text, which is the application font.
    static constexpr std::array<double, SizeTypeCount> scale{
        2.0, 1.6, 1.35, 1.2, 1.1, 1.0, 1.0, 0.9, 0.8, 0.7};
    const int body = std::max(1, QFontInfo(QApplication::font()).pixelSize());
    const double factor =
        (type >= 0 && type < SizeTypeCount) ? scale[static_cast<std::size_t>(type)] : 1.0;
    // Rounds to the nearest pixel: a 15 pixel body gives Subtitle 15 * 1.35 = 20.25, hence 20.
    return std::max(1, static_cast<int>(std::lround(body * factor)));
}

}  // namespace Vexa::Widget
