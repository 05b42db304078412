/*
 * Passes tab operations on to the tab bar, converting titles between UTF-8 and QString, and forces
 * layouts to settle after tabs change. Most functions are a single call on the bar. The relayout
 * part is order-sensitive: size hints are refreshed first, then layouts run, then the scroll
 * buttons are repaired.
 */
#include "binding/tab_bar_ops.h"

#include "binding/checks.h"
#include "binding/tab_label_style.h"
#include "binding/text.h"
#include "vexa/vtabbar.h"

#include <QLayout>
#include <QToolButton>

namespace vexabind {

VTabBar* tab_bar_new() {
    // Made without a parent, so the bar has no owner until it is placed in a widget.
    return check_non_null(new VTabBar(nullptr));
}

std::int32_t tab_bar_add_tab(VTabBar* bar, std::string_view text) {
    return bar->addTab(qstring_from_utf8(text));
}

std::string tab_bar_tab_text(VTabBar* bar, std::int32_t index) {
    return qstring_to_utf8(bar->tabText(index));
}

void tab_bar_set_tab_text(VTabBar* bar, std::int32_t index, std::string_view text) {
    bar->setTabText(index, qstring_from_utf8(text));
}

void tab_bar_remove_tab(VTabBar* bar, std::int32_t index) {
    bar->removeTab(index);
}

void tab_bar_set_current_index(VTabBar* bar, std::int32_t index) {
    bar->setCurrentIndex(index);
}

void tab_bar_set_tabs_closable(VTabBar* bar, bool closable) {
    bar->setTabsClosable(closable);
}

void tab_bar_set_visible_add_button(VTabBar* bar, bool visible) {
    bar->setVisibleAddButton(visible);
}

void tab_bar_set_expanding(VTabBar* bar, bool expanding) {
    bar->setExpanding(expanding);
}

void tab_bar_set_document_mode(VTabBar* bar, bool document_mode) {
    bar->setDocumentMode(document_mode);
}

void tab_bar_set_movable(VTabBar* bar, bool movable) {
    bar->setMovable(movable);
}

void tab_bar_set_dragable(VTabBar* bar, bool dragable) {
    bar->setDragable(dragable);
}

void tab_bar_set_tab_minimum_size(VTabBar* bar, std::int32_t index, const SizeHandle& size) {
    // An empty handle leaves the tab's present minimum as it is.
    if (size)
        bar->setTabMinimumSize(index, *size);
}

void tab_bar_set_tab_maximum_size(VTabBar* bar, std::int32_t index, const SizeHandle& size) {
    if (size)
        bar->setTabMaximumSize(index, *size);
}

void tab_bar_install_label_style(QWidget* widget) {
    widget->setStyle(new VexaTabLabelStyle(nullptr));
}

namespace {

// activate() skips a layout that is already marked as done, so invalidate() has to come first.
void relayout_if_any(QWidget* w) {
    if (QLayout* layout = w->layout()) {
        layout->invalidate();
        layout->activate();
    }
}

}  // namespace

void widget_relayout(QWidget* w) {
    w->updateGeometry();
    for (QWidget* child : w->findChildren<QWidget*>())
        child->updateGeometry();
    // Goes from the widget outward, so each parent's layout sees sizes its children have already
    // settled.
    for (QWidget* up = w; up != nullptr; up = up->parentWidget())
        relayout_if_any(up);
    tab_bar_fix_scroll_buttons(w);
    // Showing and hiding a button can disturb the layout again, hence a second pass for this
    // widget.
    relayout_if_any(w);
}

void tab_bar_fix_scroll_buttons(QWidget* w) {
    static constexpr std::pair<const char*, const char*> pairs[] = {
        {"ScrollLeftButton", "leftButton"},
        {"ScrollRightButton", "rightButton"},
    };
    for (const auto& [scroll_name, partner_name] : pairs) {
        auto* scroll = w->findChild<QToolButton*>(QLatin1String(scroll_name));
        auto* partner = w->findChild<QWidget*>(QLatin1String(partner_name));
        // isVisible() is true only when every ancestor is shown too, so nothing happens while the
        // bar itself is hidden.
        if (scroll != nullptr && partner != nullptr && partner->isVisible() && !scroll->isVisible()) {
            scroll->show();
            scroll->hide();
        }
    }
}

}  // namespace vexabind
