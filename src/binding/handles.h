#pragma once
// Owning handles of one heap Qt value each. Move-only: exactly one handle
// owns the value, and it is freed once, when that handle goes. Operations
// that take a handle copy its value, so a handle may be dropped right after
// the call.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QSize>
#include <memory>

namespace vexabind {

void font_free(QFont* font);
void color_free(QColor* color);
void size_free(QSize* size);
void icon_free(QIcon* icon);

namespace detail {
template <class T, void (*Free)(T*)>
struct FreeWith {
    void operator()(T* p) const { Free(p); }
};
}  // namespace detail

using FontHandle = std::unique_ptr<QFont, detail::FreeWith<QFont, font_free>>;
using ColorHandle = std::unique_ptr<QColor, detail::FreeWith<QColor, color_free>>;
using SizeHandle = std::unique_ptr<QSize, detail::FreeWith<QSize, size_free>>;
using IconHandle = std::unique_ptr<QIcon, detail::FreeWith<QIcon, icon_free>>;

}  // namespace vexabind
