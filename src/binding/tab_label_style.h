#pragma once
// Draws every tab label of the bar it is set on in the toolkit's tab-label
// font size and palette colours; everything else is the base style's.

#include <QProxyStyle>

namespace vexabind {

class VexaTabLabelStyle : public QProxyStyle {
public:
    // A null base: QProxyStyle then takes the default native style.
    explicit VexaTabLabelStyle(QStyle* base = nullptr);
    ~VexaTabLabelStyle() override;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

// Room left beside a label for the close button and the tab's padding.
inline constexpr int tab_label_margin = 30;

}  // namespace vexabind
