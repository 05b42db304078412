#include "term/parser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "term/utf8.h"

namespace term {

enum class detail::ParserState : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    CsiEntry,
    CsiParam,
    CsiIntermediate,
    CsiIgnore,
    OscString,
    OscEsc,        // ESC seen inside an OSC: ST or a new sequence
    StringIgnore,  // DCS, SOS, PM, APC: consumed up to ST
    StringEsc,     // ESC seen inside an ignored string
    Count,
};

namespace {

using State = detail::ParserState;

enum class Action : std::uint8_t {
    None,         // no effect beyond the state change
    Print,        // printable ASCII
    Utf8,         // a byte of 0x80..0xFF: leave the sequence, decode as text
    Execute,      // C0 control
    Clear,        // start of a new sequence
    Collect,      // intermediate byte 0x20..0x2F
    Marker,       // private marker '<' '=' '>' '?' at the start of a CSI
    Digit,        // parameter digit
    Separator,    // ';' between parameters
    Colon,        // ':' between sub-parameters
    EscDispatch,
    CsiDispatch,
    OscStart,
    OscPut,
    OscEnd,
    Ignore,       // the start of a sequence or string that will have no effect
    Reescape,     // a string cut by ESC plus a non-'\': drop it, rerun the byte as after ESC
};

struct Transition {
    Action action = Action::None;
    State next = State::Ground;
};

constexpr std::size_t kStates = static_cast<std::size_t>(State::Count);
using Row = std::array<Transition, 256>;
using Table = std::array<Row, kStates>;

constexpr void set(Row& row, int lo, int hi, Action a, State next) {
    for (int b = lo; b <= hi; ++b) row[static_cast<std::size_t>(b)] = {a, next};
}
constexpr void set(Row& row, int b, Action a, State next) { set(row, b, b, a, next); }

// C0 controls executed in place, as everywhere but inside strings.
constexpr void execute_c0(Row& row, State self) {
    set(row, 0x00, 0x17, Action::Execute, self);
    set(row, 0x19, Action::Execute, self);
    set(row, 0x1C, 0x1F, Action::Execute, self);
}

// Transitions from every state: CAN and SUB abort, ESC restarts. A text
// byte inside a sequence ends it: in UTF-8 it can only begin a character.
constexpr void anywhere(Row& row) {
    set(row, 0x18, Action::Execute, State::Ground);
    set(row, 0x1A, Action::Execute, State::Ground);
    set(row, 0x1B, Action::Clear, State::Escape);
    set(row, 0x80, 0xFF, Action::Utf8, State::Ground);
}

constexpr Table build_table() {
    Table t{};
    auto row = [&t](State s) -> Row& { return t[static_cast<std::size_t>(s)]; };

    {
        Row& r = row(State::Ground);
        anywhere(r);
        execute_c0(r, State::Ground);
        set(r, 0x20, 0x7E, Action::Print, State::Ground);
        set(r, 0x7F, Action::None, State::Ground);
    }
    {
        Row& r = row(State::Escape);
        anywhere(r);
        execute_c0(r, State::Escape);
        set(r, 0x20, 0x2F, Action::Collect, State::EscapeIntermediate);
        set(r, 0x30, 0x7E, Action::EscDispatch, State::Ground);
        set(r, '[', Action::Clear, State::CsiEntry);
        set(r, ']', Action::OscStart, State::OscString);
        set(r, 'P', Action::Ignore, State::StringIgnore);  // DCS
        set(r, 'X', Action::Ignore, State::StringIgnore);  // SOS
        set(r, '^', Action::Ignore, State::StringIgnore);  // PM
        set(r, '_', Action::Ignore, State::StringIgnore);  // APC
        set(r, 0x7F, Action::None, State::Escape);
    }
    {
        Row& r = row(State::EscapeIntermediate);
        anywhere(r);
        execute_c0(r, State::EscapeIntermediate);
        set(r, 0x20, 0x2F, Action::Collect, State::EscapeIntermediate);
        set(r, 0x30, 0x7E, Action::EscDispatch, State::Ground);
        set(r, 0x7F, Action::None, State::EscapeIntermediate);
    }
    {
        Row& r = row(State::CsiEntry);
        anywhere(r);
        execute_c0(r, State::CsiEntry);
        set(r, 0x20, 0x2F, Action::Collect, State::CsiIntermediate);
        set(r, '0', '9', Action::Digit, State::CsiParam);
        set(r, ':', Action::Colon, State::CsiParam);
        set(r, ';', Action::Separator, State::CsiParam);
        set(r, 0x3C, 0x3F, Action::Marker, State::CsiParam);
        set(r, 0x40, 0x7E, Action::CsiDispatch, State::Ground);
        set(r, 0x7F, Action::None, State::CsiEntry);
    }
    {
        Row& r = row(State::CsiParam);
        anywhere(r);
        execute_c0(r, State::CsiParam);
        set(r, 0x20, 0x2F, Action::Collect, State::CsiIntermediate);
        set(r, '0', '9', Action::Digit, State::CsiParam);
        set(r, ':', Action::Colon, State::CsiParam);
        set(r, ';', Action::Separator, State::CsiParam);
        set(r, 0x3C, 0x3F, Action::Ignore, State::CsiIgnore);  // a marker after parameters
        set(r, 0x40, 0x7E, Action::CsiDispatch, State::Ground);
        set(r, 0x7F, Action::None, State::CsiParam);
    }
    {
        Row& r = row(State::CsiIntermediate);
        anywhere(r);
        execute_c0(r, State::CsiIntermediate);
        set(r, 0x20, 0x2F, Action::Collect, State::CsiIntermediate);
        set(r, 0x30, 0x3F, Action::Ignore, State::CsiIgnore);  // parameters after intermediates
        set(r, 0x40, 0x7E, Action::CsiDispatch, State::Ground);
        set(r, 0x7F, Action::None, State::CsiIntermediate);
    }
    {
        Row& r = row(State::CsiIgnore);
        anywhere(r);
        execute_c0(r, State::CsiIgnore);
        set(r, 0x20, 0x3F, Action::None, State::CsiIgnore);
        set(r, 0x40, 0x7E, Action::None, State::Ground);
        set(r, 0x7F, Action::None, State::CsiIgnore);
    }
    {
        // C0 controls inside an OSC are dropped; BEL ends it (xterm).
        // Bytes 0x80..0xFF belong to the payload (UTF-8 titles).
        Row& r = row(State::OscString);
        set(r, 0x00, 0x1F, Action::None, State::OscString);
        set(r, 0x07, Action::OscEnd, State::Ground);
        set(r, 0x18, Action::Execute, State::Ground);
        set(r, 0x1A, Action::Execute, State::Ground);
        set(r, 0x1B, Action::None, State::OscEsc);
        set(r, 0x20, 0xFF, Action::OscPut, State::OscString);
    }
    {
        Row& r = row(State::OscEsc);
        set(r, 0x00, 0xFF, Action::Reescape, State::Escape);
        set(r, '\\', Action::OscEnd, State::Ground);
    }
    {
        Row& r = row(State::StringIgnore);
        set(r, 0x00, 0xFF, Action::None, State::StringIgnore);
        set(r, 0x18, Action::Execute, State::Ground);
        set(r, 0x1A, Action::Execute, State::Ground);
        set(r, 0x1B, Action::None, State::StringEsc);
    }
    {
        Row& r = row(State::StringEsc);
        set(r, 0x00, 0xFF, Action::Reescape, State::Escape);
        set(r, '\\', Action::None, State::Ground);
    }
    return t;
}

constexpr Table kTable = build_table();

constexpr const Transition& transition(State s, std::uint8_t byte) {
    return kTable[static_cast<std::size_t>(s)][byte];
}

// The table is the contract; pin a few rows that the code relies on.
static_assert(transition(State::Ground, 0x1B).action == Action::Clear);
static_assert(transition(State::Escape, '[').next == State::CsiEntry);
static_assert(transition(State::CsiParam, 'm').action == Action::CsiDispatch);
static_assert(transition(State::OscString, 0x07).action == Action::OscEnd);
static_assert(transition(State::OscEsc, '\\').action == Action::OscEnd);
static_assert(transition(State::StringIgnore, 0x07).action == Action::None);
static_assert(transition(State::Escape, 'P').action == Action::Ignore);

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::uint32_t kMaxValue = 65535;

// True when all eight bytes of w are printable ASCII (0x20..0x7E).
inline bool all_printable(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const std::uint64_t below = (w - ones * 0x20) & ~w;          // some byte < 0x20
    const std::uint64_t above = (w + ones * (0x7F - 0x7E)) | w;  // some byte > 0x7E
    return ((below | above) & highs) == 0;
}

inline std::size_t printable_run(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen at a time; the first byte that is not printable is found by
    // its bit, so a short run between control sequences costs no loop.
    // Shifted by 0x60, printable bytes are the signed values below -33.
    while (i + 16 <= n) {
        const __m128i v = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), _mm_set1_epi8(0x60));
        const auto printable = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-33))));
        if (printable != 0xFFFF) return i + static_cast<std::size_t>(std::countr_one(printable));
        i += 16;
    }
#endif
    while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (!all_printable(w)) break;
        i += 8;
    }
    while (i < n && p[i] >= 0x20 && p[i] <= 0x7E) ++i;
    return i;
}

}  // namespace

Parser::Parser() : state_(State::Ground) {
    held_.reserve(kSyncHoldReserve);
}

void Parser::advance(Handler& h, const std::uint8_t* data, std::size_t len) {
    run(h, data, len, nullptr);
}

void Parser::advance(Handler& h, const std::uint8_t* data, std::size_t len,
                     Clock::time_point now) {
    run(h, data, len, &now);
}

void Parser::run(Handler& h, const std::uint8_t* data, std::size_t len,
                 const Clock::time_point* now) {
    if (holding_) {
        const Clock::time_point t = now ? *now : Clock::now();
        if (t >= deadline_) flush_sync(h);
    }
    while (len > 0) {
        std::size_t used;
        if (!holding_) {
            used = parse(h, data, len, now);
        } else if (held_.size() + len >= kSyncLimit) {
            // Too much for one update: show what is held, go on normally.
            flush_sync(h);
            continue;
        } else {
            bool closed = false;
            used = scan_for_close(data, len, closed);
            if (closed && held_.empty()) {
                // The whole update is in this chunk: apply it in place.
                holding_ = false;
                applying_ = true;
                parse(h, data, used, nullptr);
                applying_ = false;
            } else {
                held_.insert(held_.end(), data, data + used);
                if (closed) flush_sync(h);
            }
        }
        data += used;
        len -= used;
    }
}

void Parser::flush_sync(Handler& h) {
    if (!holding_) return;
    holding_ = false;
    apply_held(h);
}

void Parser::apply_held(Handler& h) {
    // An opening inside the held bytes is part of the update being applied.
    applying_ = true;
    parse(h, held_.data(), held_.size(), nullptr);
    applying_ = false;
    held_.clear();
}

// Finds how many bytes belong to the held update: all of them, or up to and
// including a closing sequence (closed is then set). The recognizer accepts ESC [ ? followed by digits and ';' and a final 'l',
// with 2026 among the values; ESC restarts it from anywhere, as it does the
// parser itself.
std::size_t Parser::scan_for_close(const std::uint8_t* data, std::size_t len, bool& closed) {
    enum : std::uint8_t { Idle, Esc, Bracket, Values };
    std::size_t i = 0;
    for (; i < len; ++i) {
        if (close_state_ == Idle) {
            // Programs wrap whole frames in updates: skip to the next ESC.
            const void* esc = std::memchr(data + i, 0x1B, len - i);
            if (!esc) {
                i = len;
                break;
            }
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(esc) - data);
        }
        const std::uint8_t b = data[i];
        if (b == 0x1B) {
            close_state_ = Esc;
            continue;
        }
        switch (close_state_) {
        case Idle:
            break;
        case Esc:
            close_state_ = b == '[' ? Bracket : Idle;
            break;
        case Bracket:
            close_state_ = b == '?' ? Values : Idle;
            close_value_ = 0;
            close_seen_2026_ = false;
            break;
        case Values:
            if (b >= '0' && b <= '9') {
                close_value_ = std::min<std::uint32_t>(close_value_ * 10 + (b - '0'), kMaxValue);
            } else if (b == ';') {
                close_seen_2026_ |= close_value_ == 2026;
                close_value_ = 0;
            } else {
                close_state_ = Idle;
                if (b == 'l' && (close_seen_2026_ || close_value_ == 2026)) {
                    closed = true;
                    return i + 1;
                }
            }
            break;
        }
    }
    return i;
}

// SGR with plain parameters at p (ESC [ digits and ';' m), the commonest
// sequence by far: each parameter is one value, stored as it is read.
// Returns the bytes taken, 0 for anything else, which csi_whole or the
// state table then takes from its start.
[[gnu::always_inline]] inline std::size_t Parser::sgr_whole(Handler& h, const std::uint8_t* p, std::size_t n) {
    if (n < 3 || p[1] != '[') return 0;
    std::uint16_t* const values = params_.values;
    std::uint8_t* const starts = params_.starts;
    std::size_t j = 2;
    unsigned kept = 0;
    std::uint32_t v = 0;
    for (; j < n; ++j) {
        const unsigned d = p[j] - static_cast<unsigned>('0');
        if (d <= 9) {
            v = std::min(v * 10 + d, kMaxValue);
            continue;
        }
        if (p[j] != ';') break;
        if (kept < static_cast<unsigned>(Params::kMaxParams)) {
            values[kept] = static_cast<std::uint16_t>(v);
            starts[kept] = static_cast<std::uint8_t>(kept);
            ++kept;
        }
        v = 0;
    }
    if (j == n || p[j] != 'm') return 0;
    if (j > 2 && kept < static_cast<unsigned>(Params::kMaxParams)) {
        values[kept] = static_cast<std::uint16_t>(v);
        starts[kept] = static_cast<std::uint8_t>(kept);
        ++kept;
    }
    starts[kept] = static_cast<std::uint8_t>(kept);
    params_.count = static_cast<std::uint8_t>(kept);
    nvalues_ = static_cast<std::uint8_t>(kept);
    h.sgr_dispatch(params_);
    return j + 1;
}

// Runs the state machine over the bytes. Returns early, just after the
// opening of a synchronized update, so that the caller holds the rest.
std::size_t Parser::parse(Handler& h, const std::uint8_t* data, std::size_t len,
                          const Clock::time_point* now) {
    std::size_t i = 0;
    while (i < len) {
        if (state_ == State::Ground && utf8_need_ == 0) {
            // Text, whole control sequences and C0 controls, the bulk of
            // output, in a loop of their own: none of them leaves the
            // ground state, so it is not read again for each.
            while (i < len) {
                const std::uint8_t c = data[i];
                if (c >= 0x20 && c <= 0x7E) {
                    const std::size_t run = printable_run(data + i, len - i);
                    h.print_ascii(reinterpret_cast<const char*>(data + i), run);
                    i += run;
                } else if (c < 0x20 && c != 0x1B) {
                    h.execute(c);
                    ++i;
                } else if (c == 0x1B) {
                    if (const std::size_t m = sgr_whole(h, data + i, len - i)) {
                        i += m;
                        continue;
                    }
                    bool opened = false;
                    const std::size_t n = csi_whole(h, data + i, len - i, opened);
                    if (n == 0) break;
                    i += n;
                    if (opened) {
                        start_hold(now);
                        return i;
                    }
                } else {
                    break;
                }
            }
            if (i >= len) break;
        }
        const std::uint8_t b = data[i];
        if (state_ == State::Ground) {
            if (utf8_need_ == 0 && b >= 0x20 && b <= 0x7E) {
                const std::size_t run = printable_run(data + i, len - i);
                h.print_ascii(reinterpret_cast<const char*>(data + i), run);
                i += run;
                continue;
            }
            if (utf8_need_ == 0 && b >= 0x80) {
                // Other text, with the ASCII that follows it.
                const std::size_t n = h.print_utf8(data + i, len - i);
                if (n != 0) {
                    i += n;
                    continue;
                }
            }
            if (b >= 0x80) {
                char32_t cp;
                const std::size_t n = utf8_need_ == 0 ? decode_utf8_whole(data + i, len - i, cp) : 0;
                if (n != 0) {
                    emit_code_point(h, cp);
                    i += n;
                } else {
                    decode_utf8(h, b);
                    ++i;
                }
                continue;
            }
            if (b == 0x1B && utf8_need_ == 0) {
                if (const std::size_t m = sgr_whole(h, data + i, len - i)) {
                    i += m;
                    continue;
                }
                bool opened = false;
                const std::size_t n = csi_whole(h, data + i, len - i, opened);
                if (n != 0) {
                    i += n;
                    if (opened) {
                        start_hold(now);
                        return i;
                    }
                    continue;
                }
            }
            if (utf8_need_ != 0) {
                // A character cut short by ASCII or a control.
                utf8_need_ = 0;
                h.print(kReplacement);
            }
        }
        if (state_ == State::CsiParam && value_ >= 0 && b >= '0' && b <= '9') {
            // Digits of a parameter, the bulk of SGR-heavy output.
            std::uint32_t v = params_.values[value_];
            do {
                v = std::min(v * 10 + (data[i] - '0'), kMaxValue);
                ++i;
            } while (i < len && data[i] >= '0' && data[i] <= '9');
            params_.values[value_] = static_cast<std::uint16_t>(v);
            continue;
        }
        const Transition& t = transition(state_, b);
        ++i;
        switch (t.action) {
        case Action::None:
            break;
        case Action::Print: {
            const char c = static_cast<char>(b);
            h.print_ascii(&c, 1);
            break;
        }
        case Action::Utf8:
            state_ = State::Ground;
            decode_utf8(h, b);
            continue;
        case Action::Execute:
            h.execute(b);
            break;
        case Action::Clear:
            clear_sequence();
            break;
        case Action::Collect:
            collect(b);
            break;
        case Action::Marker:
            prefix_ = static_cast<char>(b);
            break;
        case Action::Digit:
            param_digit(static_cast<std::uint8_t>(b - '0'));
            break;
        case Action::Separator:
            param_separator();
            break;
        case Action::Colon:
            param_colon();
            break;
        case Action::EscDispatch:
            if (!too_many_intermediates_) {
                h.esc_dispatch(std::string_view(intermediates_, nintermediates_),
                               static_cast<char>(b));
            } else {
                h.ignored_sequence();
            }
            break;
        case Action::CsiDispatch:
            if (dispatch_csi(h, b)) {
                state_ = t.next;
                start_hold(now);
                return i;
            }
            break;
        case Action::OscStart:
            osc_.clear();
            osc_truncated_ = false;
            break;
        case Action::OscPut:
            osc_put(b);
            break;
        case Action::OscEnd:
            h.osc_dispatch(osc_, osc_truncated_);
            reset_osc();
            break;
        case Action::Ignore:
            h.ignored_sequence();
            break;
        case Action::Reescape:
            // Run the byte again as if it followed a lone ESC; Escape has no
            // Reescape entries, so this happens once.
            if (state_ == State::OscEsc) reset_osc();
            clear_sequence();
            state_ = State::Escape;
            --i;
            continue;
        }
        state_ = t.next;
    }
    return i;
}

void Parser::start_hold(const Clock::time_point* now) {
    holding_ = true;
    held_.clear();
    close_state_ = 0;
    deadline_ = (now ? *now : Clock::now()) + kSyncTimeout;
}

// The common CSI, whole in the buffer: ESC [ [marker] parameters final.
// Parses and dispatches it in one pass; returns its length, or 0 (nothing
// dispatched) for anything else, which the state table then handles.
std::size_t Parser::csi_whole(Handler& h, const std::uint8_t* p, std::size_t n, bool& opened) {
    if (n < 3 || p[1] != '[') return 0;
    clear_sequence();
    std::size_t k = 2;
    if (p[k] >= 0x3C && p[k] <= 0x3F) prefix_ = static_cast<char>(p[k++]);
    // The parameters are counted in locals: the stores of their values
    // would otherwise make every member be read again after each one.
    std::uint16_t* const values = params_.values;
    std::uint8_t* const starts = params_.starts;
    unsigned count = 0;
    unsigned nvalues = 0;
    int value = -1;
    bool open = false;
    bool kept = false;
    auto open_param = [&] {
        if (open) return;
        open = true;
        kept = count < static_cast<unsigned>(Params::kMaxParams) && nvalues < static_cast<unsigned>(Params::kMaxValues);
        if (kept) {
            starts[count] = static_cast<std::uint8_t>(nvalues);
            values[nvalues] = 0;
            value = static_cast<int>(nvalues++);
        } else {
            value = -1;
        }
    };
    for (; k < n; ++k) {
        const std::uint8_t b = p[k];
        if (b >= '0' && b <= '9') {
            open_param();
            // Every value starts at 0 here: digits come after the opening,
            // a ';' or a ':', all of which leave it 0, and are read whole.
            std::uint32_t v = 0;
            while (k < n && p[k] >= '0' && p[k] <= '9') {
                v = std::min(v * 10 + (p[k] - '0'), kMaxValue);
                ++k;
            }
            if (value >= 0) values[value] = static_cast<std::uint16_t>(v);
            --k;
        } else if (b == ';') {
            open_param();
            if (kept) ++count;
            open = false;
            open_param();
        } else if (b == ':') {
            open_param();
            if (kept && nvalues < static_cast<unsigned>(Params::kMaxValues)) {
                values[nvalues] = 0;
                value = static_cast<int>(nvalues++);
            } else {
                value = -1;
            }
        } else if (b >= 0x40 && b <= 0x7E) {
            params_.count = static_cast<std::uint8_t>(count);
            nvalues_ = static_cast<std::uint8_t>(nvalues);
            value_ = value;
            param_open_ = open;
            param_kept_ = kept;
            if (b == 'm' && prefix_ == 0) {
                finish_params();
                h.sgr_dispatch(params_);
                return k + 1;
            }
            opened = dispatch_csi(h, b);
            return k + 1;
        } else {
            // The state table takes the sequence from its start again.
            return 0;
        }
    }
    return 0;
}

void Parser::clear_sequence() {
    params_.count = 0;
    nvalues_ = 0;
    value_ = -1;
    param_open_ = false;
    param_kept_ = false;
    prefix_ = 0;
    nintermediates_ = 0;
    too_many_intermediates_ = false;
}

void Parser::collect(std::uint8_t byte) {
    if (nintermediates_ < kMaxIntermediates) {
        intermediates_[nintermediates_++] = static_cast<char>(byte);
    } else {
        too_many_intermediates_ = true;
    }
}

// Opens a parameter if none is open. Beyond kMaxParams parameters, or when
// the value store is full, the parameter is discarded.
inline void Parser::param_open() {
    if (param_open_) return;
    param_open_ = true;
    if (params_.count < Params::kMaxParams && nvalues_ < Params::kMaxValues) {
        params_.starts[params_.count] = nvalues_;
        params_.values[nvalues_] = 0;
        value_ = nvalues_++;
        param_kept_ = true;
    } else {
        value_ = -1;
        param_kept_ = false;
    }
}

void Parser::param_digit(std::uint8_t digit) {
    param_open();
    if (value_ < 0) return;
    const std::uint32_t v = params_.values[value_] * 10u + digit;
    params_.values[value_] = static_cast<std::uint16_t>(std::min(v, kMaxValue));
}

// ';' closes the current parameter and opens the next, so "5;" has two
// parameters, the second empty.
void Parser::param_separator() {
    param_open();
    if (param_kept_) ++params_.count;
    param_open_ = false;
    param_open();
}

void Parser::param_colon() {
    param_open();
    if (param_kept_ && nvalues_ < Params::kMaxValues) {
        params_.values[nvalues_] = 0;
        value_ = nvalues_++;
    } else {
        value_ = -1;
    }
}

void Parser::finish_params() {
    if (param_open_ && param_kept_) ++params_.count;
    param_open_ = false;
    params_.starts[params_.count] = nvalues_;
}

// Dispatches a CSI; returns true when it opens a synchronized update.
bool Parser::dispatch_csi(Handler& h, std::uint8_t final) {
    finish_params();
    if (too_many_intermediates_) {
        h.ignored_sequence();
        return false;
    }
    h.csi_dispatch(params_, prefix_, std::string_view(intermediates_, nintermediates_),
                   static_cast<char>(final));
    if (final != 'h' || prefix_ != '?' || nintermediates_ != 0 || applying_) return false;
    for (int k = 0; k < params_.size(); ++k) {
        if (params_.raw(k) == 2026) return true;
    }
    return false;
}

// Do not keep a clipboard-sized buffer around for the pane's life.
void Parser::reset_osc() {
    if (osc_.capacity() > 4 * kOscCap) std::string().swap(osc_);
    else osc_.clear();
}

void Parser::osc_put(std::uint8_t byte) {
    std::size_t cap = kOscCap;
    if (osc_.size() >= kOscCap && osc_.starts_with("52;")) cap = kOscClipboardCap;
    if (osc_.size() < cap) {
        osc_.push_back(static_cast<char>(byte));
    } else {
        osc_truncated_ = true;
    }
}

// UTF-8 with the "maximal subpart" rule: each ill-formed stretch that is a
// prefix of some valid sequence becomes one U+FFFD, and the byte that broke
// it is decoded afresh.
void Parser::decode_utf8(Handler& h, std::uint8_t b) {
    if (utf8_need_ != 0) {
        if (b >= utf8_lo_ && b <= utf8_hi_) {
            utf8_cp_ = (utf8_cp_ << 6) | (b & 0x3F);
            utf8_lo_ = 0x80;
            utf8_hi_ = 0xBF;
            if (--utf8_need_ == 0) emit_code_point(h, utf8_cp_);
            return;
        }
        // The character so far is one U+FFFD; b starts afresh.
        utf8_need_ = 0;
        h.print(kReplacement);
    }
    utf8_lo_ = 0x80;
    utf8_hi_ = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        utf8_need_ = 1;
        utf8_cp_ = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        utf8_need_ = 2;
        utf8_cp_ = b & 0x0F;
        if (b == 0xE0) utf8_lo_ = 0xA0;  // no overlongs
        if (b == 0xED) utf8_hi_ = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        utf8_need_ = 3;
        utf8_cp_ = b & 0x07;
        if (b == 0xF0) utf8_lo_ = 0x90;  // no overlongs
        if (b == 0xF4) utf8_hi_ = 0x8F;  // nothing past U+10FFFF
    } else {
        // 0x80..0xC1 (continuation or overlong lead) and 0xF5..0xFF.
        h.print(kReplacement);
    }
}

std::size_t Handler::print_utf8(const std::uint8_t* data, std::size_t len) {
    char ascii[64];
    std::size_t n = 0;
    std::size_t j = 0;
    while (j < len) {
        char32_t cp;
        const std::size_t k = text_char(data + j, len - j, cp);
        if (k == 0) break;
        j += k;
        if (cp < 0x80 && n < sizeof ascii) {
            ascii[n++] = static_cast<char>(cp);
            continue;
        }
        if (n) print_ascii(ascii, n);
        n = 0;
        if (cp < 0x80) ascii[n++] = static_cast<char>(cp);
        else print(cp);
    }
    if (n) print_ascii(ascii, n);
    return j;
}

// Code points U+0080..U+009F are the C1 controls. Like xterm in UTF-8 mode,
// encoded C1 controls are not acted on, and they have no glyph: drop them.
void Parser::emit_code_point(Handler& h, char32_t cp) {
    if (cp >= 0x80 && cp <= 0x9F) return;
    h.print(cp);
}

}  // namespace term
