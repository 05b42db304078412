// Operating system commands: titles, colour queries, clipboard.

#include <string>

#include "term/term.h"

namespace term {

namespace {

// Titles longer than this are cut; a tab shows far less.
constexpr std::size_t kTitleMax = 4096;

// Leading decimal number of an OSC payload, or -1.
int leading_number(std::string_view& s) {
    int v = 0;
    std::size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i < 6) v = v * 10 + (s[i++] - '0');
    if (i == 0 || (i < s.size() && s[i] != ';')) return -1;
    s.remove_prefix(i < s.size() ? i + 1 : i);
    return v;
}

int base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard base64 with optional padding; none for bad input.
std::optional<std::string> decode_base64(std::string_view in) {
    std::string out;
    out.reserve(in.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t i = 0;
    for (; i < in.size() && in[i] != '='; ++i) {
        int v = base64_value(static_cast<unsigned char>(in[i]));
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    for (; i < in.size(); ++i)
        if (in[i] != '=') return std::nullopt;
    return out;
}

}  // namespace

void Term::osc_dispatch(std::string_view payload, bool truncated) {
    end_text();
    std::string_view rest = payload;
    int number = leading_number(rest);
    switch (number) {
    case 0:  // icon name and title
    case 2:  // title
        set_title(rest);
        break;
    case 4:
    case 10:
    case 11:
    case 12:
        osc_color(number, rest);
        break;
    case 52:
        osc_clipboard(rest, truncated);
        break;
    default:  // 1 (icon name), 7 (directory), 8 (links), 104/110/111/112 (colour resets)
        break;
    }
}

void Term::set_title(std::string_view text) {
    std::string title;
    title.reserve(std::min(text.size(), kTitleMax));
    for (char c : text) {
        if (title.size() >= kTitleMax) break;
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) continue;  // no controls in a tab label
        title.push_back(c);
    }
    // Do not end inside a UTF-8 sequence after cutting.
    if (text.size() > title.size()) {
        std::size_t n = title.size();
        std::size_t back = 0;
        while (back < 4 && back < n && (static_cast<unsigned char>(title[n - 1 - back]) & 0xC0) == 0x80) ++back;
        if (back < n && (static_cast<unsigned char>(title[n - 1 - back]) & 0xC0) == 0xC0) title.resize(n - 1 - back);
    }
    title_ = title;
    raise_event(EventKind::Title, std::move(title));
}

// OSC 4;index;colour;... and OSC 10/11/12;colour;...: only queries ("?") are
// acted on, as ColorRequest; setting colours is parsed and ignored.
void Term::osc_color(int number, std::string_view rest) {
    auto next_field = [&]() {
        std::size_t semi = rest.find(';');
        std::string_view f = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
        return f;
    };
    if (number == 4) {
        int guard = 0;
        while (!rest.empty() && guard++ < 256) {
            std::string_view idx = next_field();
            std::string_view colour = next_field();
            // At most three digits are read, so the number cannot overflow.
            if (idx.empty() || idx.size() > 3) break;
            int v = 0;
            bool ok = true;
            for (char c : idx) {
                if (c < '0' || c > '9') ok = false;
                else v = v * 10 + (c - '0');
            }
            if (!ok || v > 255) break;
            if (colour == "?") raise_event(EventKind::ColorRequest, "4;" + std::to_string(v), v);
        }
        return;
    }
    // 10;?;? asks for 10 and 11: each further field names the next colour.
    int guard = 0;
    while (!rest.empty() && number <= 12 && guard++ < 3) {
        std::string_view colour = next_field();
        if (colour == "?") raise_event(EventKind::ColorRequest, std::to_string(number), 256 + (number - 10));
        ++number;
    }
}

// OSC 52;selectors;data. Data "?" asks for the clipboard; anything else is
// base64 to store. Both obey the configured policy; an oversized payload is
// dropped rather than stored cut.
void Term::osc_clipboard(std::string_view rest, bool truncated) {
    std::size_t semi = rest.find(';');
    if (semi == std::string_view::npos) return;
    std::string_view selectors = rest.substr(0, semi);
    std::string_view data = rest.substr(semi + 1);
    int selector = selectors.empty() ? 'c' : static_cast<unsigned char>(selectors[0]);
    if (data == "?") {
        if (config_.osc52_read) raise_event(EventKind::ClipboardLoad, {}, selector);
        return;
    }
    if (!config_.osc52_copy || truncated) return;
    if (auto text = decode_base64(data)) raise_event(EventKind::ClipboardStore, std::move(*text), selector);
}

}  // namespace term
