/*
 * Reads and writes clipboard text as UTF-8 through Qt, giving an empty string or doing nothing
 * when Qt has no clipboard object.
 */
#include "binding/clipboard_ops.h"

#include "binding/text.h"

#include <QClipboard>
#include <QGuiApplication>

namespace vexabind {

namespace {

QClipboard::Mode clipboard_mode(std::int32_t mode) {
    // Mode 2, for instance, means the ordinary clipboard here, not Qt's find buffer.
    return mode == 1 ? QClipboard::Selection : QClipboard::Clipboard;
}

}  // namespace

std::string clipboard_text(std::int32_t mode) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return std::string();
    return qstring_to_utf8(clipboard->text(clipboard_mode(mode)));
}

void clipboard_set_text(std::string_view text, std::int32_t mode) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return;
    clipboard->setText(qstring_from_utf8(text), clipboard_mode(mode));
}

}  // namespace vexabind
