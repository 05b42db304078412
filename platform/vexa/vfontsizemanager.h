#pragma once
// Pixel sizes of the toolkit's font size types, derived from the
// application font so that they follow the user's font settings.

namespace Vexa::Widget {

class VFontSizeManager {
public:
    // Largest first. TabLabel (5) is the size of tab titles.
    enum SizeType {
        Headline = 0,
        Title,
        Subtitle,
        Heading,
        Emphasis,
        TabLabel,
        Body,
        Caption,
        Small,
        Tiny,
        SizeTypeCount
    };

    static VFontSizeManager* instance();

    // Positive for every size type; an unknown type gives the body size.
    int fontPixelSize(SizeType type) const;

private:
    VFontSizeManager() = default;
};

static_assert(VFontSizeManager::TabLabel == 5);

}  // namespace Vexa::Widget
