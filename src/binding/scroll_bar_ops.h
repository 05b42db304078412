#pragma once
// The vertical scroll bar of a pane. "valueChanged(int)" is emitted
// synchronously: a handler connected through the relay runs before
// scroll_bar_set_range or scroll_bar_set_value returns.

#include <cstdint>

class QScrollBar;
class QWidget;

namespace vexabind {

QScrollBar* scroll_bar_new(QWidget* parent);
void scroll_bar_set_range(QScrollBar* bar, std::int32_t minimum, std::int32_t maximum);
void scroll_bar_set_value(QScrollBar* bar, std::int32_t value);
void scroll_bar_set_page_step(QScrollBar* bar, std::int32_t step);

}  // namespace vexabind
