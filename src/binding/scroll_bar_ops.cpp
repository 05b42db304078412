/*
 * Creates a vertical scroll bar and sets its limits and position.
 */
#include "binding/scroll_bar_ops.h"

#include <QScrollBar>

namespace vexabind {

QScrollBar* scroll_bar_new(QWidget* parent) {
    return new QScrollBar(Qt::Vertical, parent);
}

void scroll_bar_set_range(QScrollBar* bar, std::int32_t minimum, std::int32_t maximum) {
    // Qt pulls a value outside the new range to the nearest bound, so set the range before the
    // value.
    bar->setRange(minimum, maximum);
}

void scroll_bar_set_value(QScrollBar* bar, std::int32_t value) {
    bar->setValue(value);
}

void scroll_bar_set_page_step(QScrollBar* bar, std::int32_t step) {
    bar->setPageStep(step);
}

}  // namespace vexabind
