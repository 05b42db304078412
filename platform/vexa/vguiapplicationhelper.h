#pragma once
// Theme type and palettes of the toolkit. The theme type is read live from
// the brightness of the application's window colour, so a palette change
// shows on the next query.

#include "vexa/vpalette.h"

namespace Vexa::Gui {

class VGuiApplicationHelper {
public:
    enum ColorType { UnknownType = 0, LightType, DarkType };

    static VGuiApplicationHelper* instance();

    ColorType themeType() const;

    // The application palette with the toolkit's colour types filled in
    // for the current theme type.
    VPalette applicationPalette() const;

    // The toolkit's fixed palette of a theme type (Unknown counts as light).
    static VPalette standardPalette(ColorType type);

    // Dark when the colour's lightness is below the middle.
    static ColorType toColorType(const QColor& color);

private:
    VGuiApplicationHelper() = default;
};

}  // namespace Vexa::Gui
