// Differential fuzzing of the parser alone: the same bytes fed whole and fed
// in chunks of varying size must give the same actions, and every CSI's
// parameters must respect their bounds. The first byte picks the chunk
// sizes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "term/parser.h"

namespace {

// Appends a compact trace of every action.
struct Trace : term::Handler {
    std::string out;
    void print(char32_t cp) override {
        out += 'p';
        out.append(reinterpret_cast<const char*>(&cp), sizeof cp);
    }
    void print_ascii(const char* s, std::size_t n) override {
        if (n == 0) std::abort();  // an empty run is a wasted call
        for (std::size_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c < 0x20 || c > 0x7E) std::abort();
            out += 'p';
            const char32_t cp = c;
            out.append(reinterpret_cast<const char*>(&cp), sizeof cp);
        }
    }
    void execute(std::uint8_t c) override {
        if (c >= 0x20) std::abort();
        out += 'x';
        out += static_cast<char>(c);
    }
    void csi_dispatch(const term::Params& p, char prefix, std::string_view inter, char final) override {
        if (p.size() < 0 || p.size() > term::Params::kMaxParams) std::abort();
        if (p.starts[p.size()] > term::Params::kMaxValues) std::abort();
        for (int i = 0; i < p.size(); ++i) {
            if (p.starts[i] >= p.starts[i + 1]) std::abort();  // each has its main value
        }
        if (inter.size() > term::Parser::kMaxIntermediates) std::abort();
        out += 'c';
        out += prefix;
        out += inter;
        out += final;
        for (int i = 0; i < p.size(); ++i) {
            out += std::to_string(p.raw(i));
            for (int j = 0; j < p.sub_count(i); ++j) out += ':' + std::to_string(p.sub(i, j));
            out += ';';
        }
    }
    void esc_dispatch(std::string_view inter, char final) override {
        if (inter.size() > term::Parser::kMaxIntermediates) std::abort();
        out += 'e';
        out += inter;
        out += final;
    }
    void osc_dispatch(std::string_view payload, bool truncated) override {
        if (payload.size() > term::Parser::kOscClipboardCap) std::abort();
        out += truncated ? 'O' : 'o';
        out += std::to_string(payload.size());
        out += payload;
    }
    void ignored_sequence() override { out += 'i'; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const unsigned pattern = data[0];
    ++data;
    --size;
    const auto now = term::Parser::Clock::time_point{};

    // Parsers live for the process (a 2 MiB hold buffer each); CAN after
    // every input brings them back to ground.
    static term::Parser whole_parser;
    static term::Parser chunked_parser;
    Trace whole;
    {
        term::Parser& p = whole_parser;
        p.advance(whole, data, size, now);
        p.flush_sync(whole);
        p.advance(whole, "\x18");
    }
    Trace chunked;
    {
        term::Parser& p = chunked_parser;
        std::size_t at = 0;
        for (unsigned k = 0; at < size; ++k) {
            const std::size_t n = std::min<std::size_t>(size - at, 1 + ((pattern >> (k % 8)) & 7) * (k % 3 + 1));
            p.advance(chunked, data + at, n, now);
            at += n;
        }
        p.flush_sync(chunked);
        p.advance(chunked, "\x18");
    }
    if (whole.out != chunked.out) std::abort();
    return 0;
}
