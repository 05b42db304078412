#pragma once
// Escape-sequence parser: bytes in, Handler actions out. It knows nothing of
// the screen. The state machine follows the DEC VT500 model (ground, escape,
// csi, osc and the ignored control strings) with xterm's extensions: colon
// sub-parameters, BEL as an OSC terminator, UTF-8 text.
//
// One parser per reader thread, kept for the thread's life, so a sequence or
// a UTF-8 character split across two reads is completed by the next one.
//
// Synchronized updates (CSI ? 2026 h ... CSI ? 2026 l): after the opening the
// parser stops applying output and holds the raw bytes; the closing applies
// them in one go. The update also ends when held plus new bytes would reach
// kSyncLimit, and when kSyncTimeout has passed since the opening, so that a
// program that dies mid-update does not freeze its pane. Both sequences are
// still dispatched to the handler as ordinary CSI.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "term/handler.h"

namespace term {

namespace detail {
enum class ParserState : std::uint8_t;  // defined with the state table
}

class Parser {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kSyncHoldReserve = 2 * 1024 * 1024;
    // Held plus new bytes at this size or more end the update.
    static constexpr std::size_t kSyncLimit = kSyncHoldReserve - 1;
    static constexpr std::chrono::milliseconds kSyncTimeout{150};
    // OSC payload caps; OSC 52 carries base64 clipboard text.
    static constexpr std::size_t kOscCap = 4096;
    static constexpr std::size_t kOscClipboardCap = 1024 * 1024;
    // Intermediate bytes kept per ESC/CSI sequence; more and it is ignored.
    static constexpr std::size_t kMaxIntermediates = 2;

    Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    Parser(Parser&&) = default;
    Parser& operator=(Parser&&) = default;

    // Parses len bytes into h. The clock is read only while an update is
    // held or when one opens.
    void advance(Handler& h, const std::uint8_t* data, std::size_t len);
    // Same, with the time supplied by the caller.
    void advance(Handler& h, const std::uint8_t* data, std::size_t len, Clock::time_point now);
    void advance(Handler& h, std::string_view bytes) {
        advance(h, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    void advance(Handler& h, std::string_view bytes, Clock::time_point now) {
        advance(h, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), now);
    }
    void advance(Handler& h, std::span<const std::uint8_t> bytes) {
        advance(h, bytes.data(), bytes.size());
    }

    // True while a synchronized update holds output back.
    bool sync_pending() const { return holding_; }
    // When the held update ends by itself; meaningful while sync_pending().
    Clock::time_point sync_deadline() const { return deadline_; }
    // Applies the held output now and ends the update.
    void flush_sync(Handler& h);

    // Bytes currently held (for diagnostics and tests of the limit).
    std::size_t sync_held() const { return held_.size(); }

private:
    using State = detail::ParserState;

    void run(Handler& h, const std::uint8_t* data, std::size_t len, const Clock::time_point* now);
    std::size_t parse(Handler& h, const std::uint8_t* data, std::size_t len,
                      const Clock::time_point* now);
    std::size_t scan_for_close(const std::uint8_t* data, std::size_t len, bool& closed);
    void apply_held(Handler& h);
    void start_hold(const Clock::time_point* now);
    std::size_t csi_whole(Handler& h, const std::uint8_t* p, std::size_t n, bool& opened);
    std::size_t sgr_whole(Handler& h, const std::uint8_t* p, std::size_t n);

    void clear_sequence();
    void decode_utf8(Handler& h, std::uint8_t byte);
    void emit_code_point(Handler& h, char32_t cp);
    void param_digit(std::uint8_t digit);
    void param_separator();
    void param_colon();
    void param_open();
    void finish_params();
    void collect(std::uint8_t byte);
    void osc_put(std::uint8_t byte);
    void reset_osc();
    bool dispatch_csi(Handler& h, std::uint8_t final);

    // Sequence in progress.
    State state_;
    Params params_;
    int value_ = -1;        // index in params_.values being written, -1 when discarding
    bool param_open_ = false;
    bool param_kept_ = false;  // the open parameter found room
    std::uint8_t nvalues_ = 0;
    char prefix_ = 0;
    char intermediates_[kMaxIntermediates] = {};
    std::uint8_t nintermediates_ = 0;
    bool too_many_intermediates_ = false;

    // UTF-8 decoder: continuation bytes still expected and the range allowed
    // for the next one (narrower after E0, ED, F0, F4).
    std::uint8_t utf8_need_ = 0;
    std::uint8_t utf8_lo_ = 0x80;
    std::uint8_t utf8_hi_ = 0xBF;
    char32_t utf8_cp_ = 0;

    std::string osc_;
    bool osc_truncated_ = false;

    // Synchronized update.
    std::vector<std::uint8_t> held_;
    bool holding_ = false;
    bool applying_ = false;
    Clock::time_point deadline_{};
    // Recognizer of the closing CSI ? Pn;... l with 2026 among its values,
    // kept across chunks.
    std::uint8_t close_state_ = 0;
    std::uint32_t close_value_ = 0;
    bool close_seen_2026_ = false;
};

}  // namespace term
