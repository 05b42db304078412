/*
 * Converts text between UTF-8 and QString by explicit length, so embedded NUL characters survive
 * both ways.
 */
#include "binding/text.h"

#include <QByteArray>

namespace vexabind {

QString qstring_from_utf8(const char* data, std::size_t length) {
    // A default-made string_view has null data; it gives a null QString.
    if (data == nullptr || length == 0)
        return QString();
    return QString::fromUtf8(data, static_cast<qsizetype>(length));
}

QString qstring_from_utf8(std::string_view text) {
    return qstring_from_utf8(text.data(), text.size());
}

std::string qstring_to_utf8(const QString& text) {
    if (text.isEmpty())
        return std::string();
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace vexabind
