#pragma once
// The main window, its central area and its title bar, window titles and
// icons. The window has no parent and lives until the process exits.

#include "binding/handles.h"

#include <string_view>

class QObject;
class QWidget;

namespace Vexa::Widget {
class VMainWindow;
}

namespace vexabind {

class VexaPaintWidget;
using Vexa::Widget::VMainWindow;

VMainWindow* main_window_new();
// The window takes ownership of widget.
void main_window_set_central_widget(VMainWindow* window, QWidget* widget);
// Puts widget, vertically centred in a margin-free container, into the
// title bar. Nothing happens (and nothing is created) when window is not a
// main window with a title bar.
void main_window_set_titlebar_widget(QObject* window, QWidget* widget);
void main_window_set_titlebar_icon(QObject* window, const IconHandle& icon);
void widget_set_window_title(QWidget* widget, std::string_view title);
// Qt copies the icon; the handle stays the caller's.
void widget_set_window_icon(QWidget* widget, const IconHandle& icon);
// The widget as its QWidget base; null is fatal. Used after every
// paint_widget_new.
QWidget* expect_non_null(VexaPaintWidget* widget);

}  // namespace vexabind
