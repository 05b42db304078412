#include "config/text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brisko {
namespace {

struct Utf8Prefix {
    std::size_t length;  // length the lead byte announces, 0 for an impossible lead
    std::size_t valid;   // how many bytes from the lead on fit that sequence
};

// How far the sequence starting at bytes[i] is valid UTF-8 (overlong forms,
// surrogates and code points above U+10FFFF refused).
Utf8Prefix utf8_prefix(std::string_view bytes, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return {1, 1};
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xbf;  // allowed range of the second byte
    if (b0 >= 0xc2 && b0 <= 0xdf) {
        len = 2;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        len = 3;
        if (b0 == 0xe0) lo = 0xa0;
        if (b0 == 0xed) hi = 0x9f;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        len = 4;
        if (b0 == 0xf0) lo = 0x90;
        if (b0 == 0xf4) hi = 0x8f;
    } else {
        return {0, 0};
    }
    std::size_t good = 1;
    while (good < len && i + good < bytes.size()) {
        const unsigned char next = byte(i + good);
        if (good == 1 ? (next < lo || next > hi) : (next & 0xc0) != 0x80) break;
        ++good;
    }
    return {len, good};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Prefix p = utf8_prefix(bytes, i);
        if (p.length == 0 || p.valid != p.length) return false;
        i += p.length;
    }
    return true;
}

// Each broken sequence (its longest valid-looking start) becomes one U+FFFD,
// the usual rule for showing raw bytes as text.
std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Prefix p = utf8_prefix(bytes, i);
        if (p.length != 0 && p.valid == p.length) {
            out.append(bytes.substr(i, p.length));
            i += p.length;
        } else {
            out += "\xEF\xBF\xBD";
            i += p.valid == 0 ? 1 : p.valid;
        }
    }
    return out;
}

std::string escape_control_chars(std::string_view text, bool quoted) {
    static constexpr char digits[] = "0123456789abcdef";
    const auto code = [](unsigned c) {
        std::string esc = "\\u{";
        if (c >= 0x10) esc += digits[c >> 4];
        esc += digits[c & 0xf];
        return esc + "}";
    };
    std::string out = quoted ? "\"" : "";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (quoted && ch == '"') out += "\\\"";
        else if (quoted && ch == '\\') out += "\\\\";
        else if (quoted && ch == '\n') out += "\\n";
        else if (quoted && ch == '\t') out += "\\t";
        else if (quoted && ch == '\r') out += "\\r";
        else if (c < 0x20 || c == 0x7f) out += code(c);
        else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) out += code(next), ++i;
        else out += ch;
    }
    return quoted ? out + "\"" : out;
}

std::optional<std::string> read_text_file(const std::string& path) {
    // O_NONBLOCK so that a FIFO in place of the file cannot stall start-up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

    std::string text;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

}  // namespace brisko
