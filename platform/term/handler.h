#pragma once
// The parser's one way out. The parser turns bytes into these actions and
// knows nothing of the screen; the terminal state (term::Term) implements
// Handler. Tests use a recording handler.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace term {

// Parameters of one CSI sequence. Values are clamped to 65535; a missing
// value reads as 0. Colon-separated sub-parameters (SGR 38:2::r:g:b, 4:3)
// stay grouped with the parameter they follow.
struct Params {
    static constexpr int kMaxParams = 32;  // top-level parameters; the rest are ignored
    static constexpr int kMaxValues = 64;  // values including sub-parameters

    std::uint16_t values[kMaxValues] = {};
    // starts[i] is the index in values of parameter i's main value;
    // starts[count] is one past its last sub-parameter.
    std::uint8_t starts[kMaxParams + 1] = {};
    std::uint8_t count = 0;

    int size() const { return count; }
    // Main value of parameter i, or def when absent or 0.
    std::uint16_t get(int i, std::uint16_t def = 0) const {
        if (i < 0 || i >= count) return def;
        std::uint16_t v = values[starts[i]];
        return v == 0 ? def : v;
    }
    // Main value of parameter i as written (0 when absent).
    std::uint16_t raw(int i) const { return (i >= 0 && i < count) ? values[starts[i]] : 0; }
    // Number of sub-parameters after parameter i's main value.
    int sub_count(int i) const {
        return (i >= 0 && i < count) ? starts[i + 1] - starts[i] - 1 : 0;
    }
    // Sub-parameter j (0-based) of parameter i, or 0.
    std::uint16_t sub(int i, int j) const {
        return (j >= 0 && j < sub_count(i)) ? values[starts[i] + 1 + j] : 0;
    }
};

class Handler {
public:
    virtual ~Handler() = default;

    // One graphic character, already decoded (U+FFFD for invalid UTF-8).
    // Never a C1 control: U+0080..U+009F are dropped by the parser.
    virtual void print(char32_t cp) = 0;
    // A run of printable ASCII (0x20..0x7E), the fast path.
    virtual void print_ascii(const char* text, std::size_t len) = 0;
    // Text at the start of data: printable ASCII and well-formed UTF-8
    // characters, up to the first byte that is neither (a control, ESC, a
    // cut-off or ill-formed character, an encoded C1 control). Returns the
    // bytes taken, 0 when data starts with none. Taking a line at a time
    // spares a call per character in non-ASCII text; by default it is passed
    // on to print_ascii and print.
    virtual std::size_t print_utf8(const std::uint8_t* data, std::size_t len);
    // A C0 control (0x00..0x1F, 0x7F is never passed). Also comes from
    // inside an ESC or CSI sequence (xterm executes it there), and for CAN
    // (0x18) and SUB (0x1A), which abort any sequence in progress.
    virtual void execute(std::uint8_t control) = 0;
    // CSI: prefix is the private marker ('?', '>', '<', '=') or 0;
    // intermediates are the bytes 0x20..0x2F before the final byte (at most
    // two; a sequence with more is not dispatched).
    virtual void csi_dispatch(const Params& params, char prefix,
                              std::string_view intermediates, char final) = 0;
    // CSI ... m without marker or intermediates: the commonest sequence,
    // given its own entry so that a handler can skip the dispatch.
    virtual void sgr_dispatch(const Params& params) { csi_dispatch(params, 0, {}, 'm'); }
    // ESC with its intermediates (for instance "(" in ESC ( 0) and final byte.
    virtual void esc_dispatch(std::string_view intermediates, char final) = 0;
    // OSC payload between "ESC ]" and its terminator (BEL or ESC \), for
    // instance "2;title": the raw bytes, which need not be valid UTF-8.
    // truncated is set when the payload exceeded its cap and was cut.
    virtual void osc_dispatch(std::string_view payload, bool truncated) = 0;
    // A control string or sequence consumed without effect: DCS, SOS, PM,
    // APC, a CSI with a misplaced marker or parameter, an ESC or CSI with
    // too many intermediates. It still stands between text and what follows.
    virtual void ignored_sequence() {}
};

}  // namespace term
