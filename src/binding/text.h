#pragma once
// Every text that crosses the binding is UTF-8; these two helpers do all the
// conversions to and from Qt's UTF-16.

#include <QString>
#include <string>
#include <string_view>

namespace vexabind {

// Invalid sequences become U+FFFD, as QString::fromUtf8 does.
QString qstring_from_utf8(std::string_view text);
QString qstring_from_utf8(const char* data, std::size_t length);
std::string qstring_to_utf8(const QString& text);

}  // namespace vexabind
