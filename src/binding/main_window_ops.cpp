/*
 * Creates the main window and sets its central widget, title bar content, titles and icons. The
 * title bar functions accept any QObject and do nothing unless it casts to a main window that has
 * a title bar; the other setters need a valid pointer.
 */
#include "binding/main_window_ops.h"

#include "binding/checks.h"
#include "binding/paint_widget.h"
#include "binding/text.h"
#include "vexa/vmainwindow.h"

#include <QHBoxLayout>

namespace vexabind {

VMainWindow* main_window_new() {
    return check_non_null(new VMainWindow(nullptr));
}

void main_window_set_central_widget(VMainWindow* window, QWidget* widget) {
    window->setCentralWidget(widget);
}

void main_window_set_titlebar_widget(QObject* window, QWidget* widget) {
    auto* main_window = qobject_cast<VMainWindow*>(window);
    if (main_window == nullptr || main_window->titlebar() == nullptr)
        return;
    // Created only after the checks, as it has no parent yet that would free it; addWidget below
    // makes widget its child.
    auto* container = new QWidget;
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(widget, 0, Qt::AlignVCenter);
    main_window->titlebar()->setCustomWidget(container, false);
}

void main_window_set_titlebar_icon(QObject* window, const IconHandle& icon) {
    auto* main_window = qobject_cast<VMainWindow*>(window);
    if (main_window == nullptr || main_window->titlebar() == nullptr || !icon)
        return;
    main_window->titlebar()->setIcon(*icon);
}

void widget_set_window_title(QWidget* widget, std::string_view title) {
    widget->setWindowTitle(qstring_from_utf8(title));
}

void widget_set_window_icon(QWidget* widget, const IconHandle& icon) {
    if (!icon)
        return;
    widget->setWindowIcon(*icon);
}

QWidget* expect_non_null(VexaPaintWidget* widget) {
    // A null pointer stays null through the cast to the base, so checking afterwards is enough.
    return check_non_null(static_cast<QWidget*>(widget));
}

}  // namespace vexabind
