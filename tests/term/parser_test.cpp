// Parser tests: bytes in, recorded actions out. Every table row is also fed
// split at every byte offset and byte by byte, and must give the same actions.

#include "term/parser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using term::Parser;
using Actions = std::vector<std::string>;

// Records actions as short strings. Printed text is merged into one "text:"
// entry, so the way the parser splits runs does not show; non-ASCII code
// points read <U+XXXX>, U+FFFD reads <?>.
struct Recorder : term::Handler {
    // Finished entries, in call order. Text still being merged sits in `text` until flush_text(),
    // so reading this directly can miss the last run; the tests go through take().
    Actions actions;
    std::string text;
    // Both counters see the split into runs that merging hides. take() does not reset them.
    std::size_t ascii_calls = 0;
    std::size_t longest_ascii_run = 0;

    // Every non-print callback calls this before it adds its own entry; otherwise a control would
    // be recorded ahead of the text that came before it. Empty text adds nothing, so two controls
    // in a row have no "text:" between them.
    void flush_text() {
        if (!text.empty()) actions.push_back("text:" + text);
        text.clear();
    }
    // Swapping leaves `actions` empty, so a second take() returns what arrived since the first. It
    // also ends the current text run: text on both sides of a take() shows up as two entries.
    Actions take() {
        flush_text();
        Actions out;
        out.swap(actions);
        return out;
    }

    void print(char32_t cp) override {
        // Sixteen bytes are enough: the highest code point prints as <U+10FFFF>, ten characters
        // and the terminator. %04X pads to four digits but does not cut, so E9 gives <U+00E9> and
        // 1F600 gives <U+1F600>.
        char buf[16];
        if (cp == 0xFFFD) {
            text += "<?>";
        } else {
            std::snprintf(buf, sizeof buf, "<U+%04X>", static_cast<unsigned>(cp));
            text += buf;
        }
    }
    void print_ascii(const char* s, std::size_t n) override {
        ++ascii_calls;
        longest_ascii_run = std::max(longest_ascii_run, n);
        text.append(s, n);
    }
    void execute(std::uint8_t c) override {
        flush_text();
        char buf[16];
        std::snprintf(buf, sizeof buf, "exec:%02X", c);
        actions.push_back(buf);
    }
    // Writes prefix, parameters, a bar, intermediates and the final byte. Semicolons part the
    // parameters, and sub-parameters follow their own parameter after colons. For ESC [
    // 4:3;58:5:196 m, parameter 0 is 4 with sub 3 and parameter 1 is 58 with subs 5 and 196,
    // giving "CSI4:3;58:5:196|m".
    void csi_dispatch(const term::Params& p, char prefix, std::string_view inter,
                      char final) override {
        flush_text();
        std::string s = "CSI";
        // A zero prefix means no marker. Appending it anyway would put a NUL in the string, and no
        // expected entry would match.
        if (prefix) s += prefix;
        for (int i = 0; i < p.size(); ++i) {
            if (i) s += ';';
            s += std::to_string(p.raw(i));
            for (int j = 0; j < p.sub_count(i); ++j) s += ":" + std::to_string(p.sub(i, j));
        }
        // Written even when there are no parameters or intermediates, so "CSI|H" (no parameters)
        // stays distinct from "CSI0;0|m" (two empty ones), and an intermediate space stays
        // visible, as in "CSI2| q".
        s += '|';
        s += inter;
        s += final;
        actions.push_back(s);
    }
    void esc_dispatch(std::string_view inter, char final) override {
        flush_text();
        actions.push_back("ESC" + std::string(inter) + final);
    }
    // The tilde marks a payload that was cut, so a test can tell a cut payload from a complete one
    // with the same bytes. The payload is copied into the entry and does not depend on the
    // parser's buffer afterwards.
    void osc_dispatch(std::string_view payload, bool truncated) override {
        flush_text();
        actions.push_back((truncated ? "OSC~:" : "OSC:") + std::string(payload));
    }
    void ignored_sequence() override {
        flush_text();
        actions.push_back("ignored");
    }
};

// Input that ends inside a sequence or character leaves no trace of the unfinished part: "a\xc3"
// gives just "text:a".
Actions parse_whole(std::string_view in) {
    Parser p;
    Recorder r;
    p.advance(r, in);
    return r.take();
}

// `at` may be 0 or in.size(), which makes one of the chunks empty; a larger value makes substr
// throw.
Actions parse_split(std::string_view in, std::size_t at) {
    Parser p;
    Recorder r;
    p.advance(r, in.substr(0, at));
    p.advance(r, in.substr(at));
    return r.take();
}

// The view points at the loop variable, which changes with each byte, so the parser has to keep
// its own copy of whatever it needs from one call to the next.
Actions parse_bytewise(std::string_view in) {
    Parser p;
    Recorder r;
    for (char c : in) p.advance(r, std::string_view(&c, 1));
    return r.take();
}

struct Case {
    const char* name;
    // A std::string so that input can hold NUL bytes. Built from a bare literal it would stop at
    // the first NUL, which is why the NUL row passes its length: NUL, a, DEL, b make 4.
    std::string input;
    Actions expected;
};

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Both ends are included: numbers(1, 3, ';') gives "1;2;3". An empty range, from above to, gives
// an empty string.
std::string numbers(int from, int to, char sep) {
    std::string out;
    for (int i = from; i <= to; ++i) {
        if (i > from) out += sep;
        out += std::to_string(i);
    }
    return out;
}

const std::vector<Case>& cases() {
    // Built on the first call and shared by the table tests. Some literals are written in two
    // pieces because a hex escape takes in every hex digit that follows: "\x1b" "7" is ESC and 7,
    // while "\x1b7" would be a single escape too large for a char.
    static const std::vector<Case> table = {
        // C0 controls
        {"c0 between text", "a\nb\rc\bd\te\a", {"text:a", "exec:0A", "text:b", "exec:0D", "text:c",
                                                "exec:08", "text:d", "exec:09", "text:e", "exec:07"}},
        {"nul executes, del ignored", std::string("\0a\x7f" "b", 4), {"exec:00", "text:ab"}},
        {"so si", "\x0e\x0f", {"exec:0E", "exec:0F"}},

        // ESC forms
        {"esc save restore", "\x1b" "7\x1b" "8", {"ESC7", "ESC8"}},
        {"esc reset", "\x1b" "c", {"ESCc"}},
        {"esc charset", "\x1b(0\x1b)B", {"ESC(0", "ESC)B"}},
        {"esc two intermediates", "\x1b$(B", {"ESC$(B"}},
        {"esc dec alignment", "\x1b#8", {"ESC#8"}},
        {"esc keypad", "\x1b=\x1b>", {"ESC=", "ESC>"}},
        {"esc too many intermediates ignored", "\x1b(((Bx", {"ignored", "text:x"}},
        {"esc executes c0 inside", "\x1b\n7", {"exec:0A", "ESC7"}},
        {"esc restarts esc", "\x1b(\x1b" "7", {"ESC7"}},
        {"esc del ignored", "\x1b\x7f" "7", {"ESC7"}},
        {"lone st outside a string", "\x1b\\", {"ESC\\"}},

        // CSI
        {"csi no params", "\x1b[H", {"CSI|H"}},
        {"csi two params", "\x1b[12;34H", {"CSI12;34|H"}},
        {"csi empty first", "\x1b[;5H", {"CSI0;5|H"}},
        {"csi empty last", "\x1b[5;H", {"CSI5;0|H"}},
        {"csi only separator", "\x1b[;m", {"CSI0;0|m"}},
        {"csi leading zeros", "\x1b[007A", {"CSI7|A"}},
        {"csi private", "\x1b[?25l\x1b[?1049h", {"CSI?25|l", "CSI?1049|h"}},
        {"csi secondary da", "\x1b[>c\x1b[>0c", {"CSI>|c", "CSI>0|c"}},
        {"csi other markers", "\x1b[<1u\x1b[=1c", {"CSI<1|u", "CSI=1|c"}},
        {"csi rgb sub-params", "\x1b[38:2::10:20:30m", {"CSI38:2:0:10:20:30|m"}},
        {"csi underline style", "\x1b[4:3;58:5:196m", {"CSI4:3;58:5:196|m"}},
        {"csi leading colon", "\x1b[:5m", {"CSI0:5|m"}},
        {"csi semicolon colours", "\x1b[38;5;208;48;2;1;2;3m", {"CSI38;5;208;48;2;1;2;3|m"}},
        {"csi intermediate space", "\x1b[2 q", {"CSI2| q"}},
        {"csi intermediate bang", "\x1b[!p", {"CSI|!p"}},
        {"csi decrqm", "\x1b[?2026$p", {"CSI?2026|$p"}},
        {"csi clamp", "\x1b[99999;65536;65535;4294967296m", {"CSI65535;65535;65535;65535|m"}},
        {"csi clamp sub", "\x1b[38:2:999999m", {"CSI38:2:65535|m"}},
        {"csi 32 params kept", "\x1b[" + numbers(1, 40, ';') + "m", {"CSI" + numbers(1, 32, ';') + "|m"}},
        {"csi 32 params and an empty one", "\x1b[" + numbers(1, 32, ';') + ";m", {"CSI" + numbers(1, 32, ';') + "|m"}},
        {"csi empty params between", "\x1b[1;;3m\x1b[;;m", {"CSI1;0;3|m", "CSI0;0;0|m"}},
        {"csi 64 values kept", "\x1b[" + numbers(1, 70, ':') + "m",
         {"CSI1:" + numbers(2, 64, ':') + "|m"}},
        {"csi marker after params ignored", "\x1b[1?hx", {"ignored", "text:x"}},
        {"csi params after intermediate ignored", "\x1b[ 1qx", {"ignored", "text:x"}},
        {"csi too many intermediates ignored", "\x1b[1!!!px", {"ignored", "text:x"}},
        {"csi c0 inside executes", "\x1b[1\n;2H", {"exec:0A", "CSI1;2|H"}},
        {"csi del ignored", "\x1b[1\x7fm", {"CSI1|m"}},
        {"csi esc restarts", "\x1b[12\x1b[3m", {"CSI3|m"}},
        {"csi esc to esc form", "\x1b[12\x1b" "8", {"ESC8"}},
        {"csi can aborts", "\x1b[12\x18m", {"exec:18", "text:m"}},
        {"csi sub aborts", "\x1b[12\x1am", {"exec:1A", "text:m"}},
        {"csi text byte aborts", "\x1b[1\xc3\xa9m", {"text:<U+00E9>m"}},
        {"csi ignore ends at final", "\x1b[1?2;3hx", {"ignored", "text:x"}},
        {"state resets between sequences", "\x1b[?1;2$p\x1b[m", {"CSI?1;2|$p", "CSI|m"}},

        // OSC
        {"osc bel", "\x1b]2;title\a", {"OSC:2;title"}},
        {"osc st", "\x1b]0;t\x1b\\x", {"OSC:0;t", "text:x"}},
        {"osc empty", "\x1b]\a", {"OSC:"}},
        {"osc utf-8 payload", "\x1b]2;\xe2\x82\xac\xc4\x9c\a", {"OSC:2;\xe2\x82\xac\xc4\x9c"}},
        {"osc c0 dropped", "\x1b]2;a\nb\a", {"OSC:2;ab"}},
        {"osc can aborts", "\x1b]2;a\x18" "b", {"exec:18", "text:b"}},
        {"osc esc restarts", "\x1b]2;a\x1b[1m", {"CSI1|m"}},
        {"osc unterminated", "\x1b]2;never", {}},
        {"osc then text", "a\x1b]1;icon\a" "b", {"text:a", "OSC:1;icon", "text:b"}},

        // control strings, consumed and ignored
        {"dcs", "\x1bP1$qm\x1b\\x", {"ignored", "text:x"}},
        {"dcs bel does not end", "\x1bPq#0;2\amore\x1b\\x", {"ignored", "text:x"}},
        {"apc", "\x1b_Gf=100;AAAA\x1b\\x", {"ignored", "text:x"}},
        {"pm", "\x1b^pm\x1b\\x", {"ignored", "text:x"}},
        {"sos", "\x1bXsos\x1b\\x", {"ignored", "text:x"}},
        {"dcs can aborts", "\x1bPabc\x18x", {"ignored", "exec:18", "text:x"}},
        {"dcs esc restarts", "\x1bPabc\x1b[1mx", {"ignored", "CSI1|m", "text:x"}},
        {"dcs swallows utf-8 and controls", "\x1bP\xc3\xa9\n\x9c\x1b\\", {"ignored"}},

        // UTF-8, valid
        {"utf8 two bytes", "\xc3\xa9", {"text:<U+00E9>"}},
        {"utf8 three bytes", "\xe2\x82\xac\xe4\xb8\xad", {"text:<U+20AC><U+4E2D>"}},
        {"utf8 four bytes", "\xf0\x9f\x98\x80", {"text:<U+1F600>"}},
        {"utf8 boundaries", "\xc2\xa0\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
         {"text:<U+00A0><U+0800><U+D7FF><U+E000><U+FFFF><U+10000><U+10FFFF>"}},
        {"utf8 combining", "e\xcc\x81", {"text:e<U+0301>"}},
        {"utf8 encoded c1 dropped", "a\xc2\x9b" "1mb\xc2\x85", {"text:a1mb"}},

        // UTF-8, invalid: one U+FFFD per maximal subpart
        {"utf8 stray continuation", "\x80\xbf", {"text:<?><?>"}},
        {"utf8 overlong two", "\xc0\xaf\xc1\xbf", {"text:<?><?><?><?>"}},
        {"utf8 overlong three", "\xe0\x80\xaf", {"text:<?><?><?>"}},
        {"utf8 overlong four", "\xf0\x80\x80\x80", {"text:<?><?><?><?>"}},
        {"utf8 surrogate", "\xed\xa0\x80", {"text:<?><?><?>"}},
        {"utf8 above max", "\xf4\x90\x80\x80", {"text:<?><?><?><?>"}},
        {"utf8 invalid leads", "\xf5\xf8\xfe\xff", {"text:<?><?><?><?>"}},
        {"utf8 truncated by ascii", "\xe2\x82" "a", {"text:<?>a"}},
        {"utf8 truncated by lead", "\xe2\x82\xe2\x82\xac", {"text:<?><U+20AC>"}},
        {"utf8 truncated by control", "\xf0\x9f\x98\n", {"text:<?>", "exec:0A"}},
        {"utf8 truncated by esc", "\xe2\x82\x1b[m", {"text:<?>", "CSI|m"}},
        {"utf8 truncated at end waits", "a\xc3", {"text:a"}},
        {"utf8 maximal subparts", "a\xf1\x80\x80\xe1\x80\xc2" "b\x80" "c\x80\xbf" "d",
         {"text:a<?><?><?>b<?>c<?><?>d"}},

        // mixed
        {"mixed", "a\x1b[1mb\x1b]2;t\ac\r\n", {"text:a", "CSI1|m", "text:b", "OSC:2;t", "text:c",
                                            "exec:0D", "exec:0A"}},
        {"sync update in one stream", "a\x1b[?2026hb\x1b[1mc\x1b[?2026ld",
         {"text:a", "CSI?2026|h", "text:b", "CSI1|m", "text:c", "CSI?2026|l", "text:d"}},
    };
    return table;
}

TEST(ParserTable, WholeInput) {
    for (const Case& c : cases()) {
        EXPECT_EQ(parse_whole(c.input), c.expected) << "case: " << c.name;
    }
}

TEST(ParserTable, SplitAtEveryOffsetGivesSameActions) {
    for (const Case& c : cases()) {
        // The reference is the unsplit result, not c.expected, so a failure here points at state
        // carried between calls; a wrong expectation shows up in WholeInput instead.
        const Actions whole = parse_whole(c.input);
        // Runs up to and including size(), so an empty first chunk and an empty last chunk are
        // both tried. A 3-byte input gets 4 splits.
        for (std::size_t at = 0; at <= c.input.size(); ++at) {
            ASSERT_EQ(parse_split(c.input, at), whole) << "case: " << c.name << ", split at " << at;
        }
        ASSERT_EQ(parse_bytewise(c.input), whole) << "case: " << c.name << ", byte by byte";
    }
}

TEST(Parser, PrintableRunsGoOutInOneCall) {
    Parser p;
    Recorder r;
    // Ten times 20 characters is a run of 200; the two bytes of CR LF are executed, not printed,
    // hence the size() - 2 below.
    const std::string line = repeat("The quick brown fox ", 10) + "\r\n";
    p.advance(r, line);
    EXPECT_EQ(r.ascii_calls, 1u);
    EXPECT_EQ(r.longest_ascii_run, line.size() - 2);
}

TEST(Parser, OscPayloadCaps) {
    struct Row {
        const char* name;
        std::string prefix;
        // `body` counts the filler after the prefix, while `kept` counts the whole payload with
        // its prefix. The first row has 2 + (kOscCap - 2) bytes, exactly the cap, and must not be
        // marked as cut. The clipboard row under its cap keeps 5 + 100000 = 100005.
        std::size_t body;
        std::size_t kept;
        bool truncated;
    };
    const Row rows[] = {
        {"title at cap", "2;", Parser::kOscCap - 2, Parser::kOscCap, false},
        {"title over cap", "2;", 10000, Parser::kOscCap, true},
        {"clipboard under its cap", "52;c;", 100000, 100005, false},
        {"clipboard over its cap", "52;c;", 3 * Parser::kOscClipboardCap / 2, Parser::kOscClipboardCap, true},
    };
    for (const Row& row : rows) {
        const std::string payload = row.prefix + std::string(row.body, 'A');
        Parser p;
        Recorder r;
        // The trailing text shows that the bytes beyond the cap are swallowed up to the terminator
        // and not printed.
        p.advance(r, "\x1b]" + payload + "\x1b\\after");
        const Actions got = r.take();
        ASSERT_EQ(got.size(), 2u) << row.name;
        const std::string expected_osc =
            (row.truncated ? "OSC~:" : "OSC:") + payload.substr(0, row.kept);
        EXPECT_EQ(got[0].size(), expected_osc.size()) << row.name;
        // Compared inside EXPECT_TRUE so that a mismatch does not print two payloads as long as
        // the cap. The size check before it already tells a wrong cut from wrong content.
        EXPECT_TRUE(got[0] == expected_osc) << row.name;
        EXPECT_EQ(got[1], "text:after") << row.name;
    }
}

TEST(Parser, HostileInputStaysBounded) {
    // Huge parameter lists and endless strings end cleanly and leave the
    // parser usable.
    Parser p;
    Recorder r;
    // 100000 parameters of which 32 are kept, so the expected string is "1;" 31 times and a last
    // "1".
    p.advance(r, "\x1b[" + repeat("1;", 100000) + "m");
    // The value has to stop at 65535 while digits keep coming; a plain multiply and add would
    // overflow within a few of them.
    p.advance(r, "\x1b[" + repeat("9", 100000) + "m");
    p.advance(r, "\x1bP" + std::string(1 << 20, 'q') + "\x1b\\");
    p.advance(r, "\x1b[" + repeat(" ", 1000) + "q");
    p.advance(r, "ok");
    const Actions got = r.take();
    // An assertion, because the lines below index five entries.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "CSI" + repeat("1;", 31) + "1|m");
    EXPECT_EQ(got[1], "CSI65535|m");
    EXPECT_EQ(got[2], "ignored");  // the string
    EXPECT_EQ(got[3], "ignored");  // the intermediates
    EXPECT_EQ(got[4], "text:ok");
}

// Synchronized updates, with time supplied by the test.
struct SyncFixture : ::testing::Test {
    Parser parser;
    Recorder rec;
    // A fixed instant in place of the real clock, so deadlines can be compared exactly and no test
    // has to sleep.
    Parser::Clock::time_point t0{std::chrono::seconds(1000)};

    // `at` is measured from t0, not from the previous feed. Feeds that leave it out all happen at
    // the same instant, so no time limit can run out between them.
    void feed(std::string_view bytes, std::chrono::milliseconds at = std::chrono::milliseconds(0)) {
        parser.advance(rec, bytes, t0 + at);
    }
};

const std::string kOpen = "\x1b[?2026h";
const std::string kClose = "\x1b[?2026l";

TEST_F(SyncFixture, ClosingAppliesHeldOutput) {
    feed("a" + kOpen + "b\x1b[1m");
    EXPECT_TRUE(parser.sync_pending());
    EXPECT_EQ(parser.sync_deadline(), t0 + Parser::kSyncTimeout);
    // The opening itself is dispatched at once. What follows it in the same chunk is held, so
    // neither "b" nor the CSI has reached the handler.
    EXPECT_EQ(rec.take(), (Actions{"text:a", "CSI?2026|h"}));

    feed("c" + kClose + "d");
    EXPECT_FALSE(parser.sync_pending());
    EXPECT_EQ(rec.take(), (Actions{"text:b", "CSI1|m", "text:c", "CSI?2026|l", "text:d"}));
}

TEST_F(SyncFixture, ClosingSplitAcrossChunks) {
    const std::string held = "xy\x1b[2J" + kClose;
    // Stops before held.size(): the full string contains the complete closing, and the update
    // would no longer be pending after the first part. At 0 the first part is empty and must
    // change nothing.
    for (std::size_t at = 0; at < held.size(); ++at) {
        Parser p;
        Recorder r;
        p.advance(r, kOpen, t0);
        p.advance(r, held.substr(0, at), t0);
        EXPECT_TRUE(p.sync_pending()) << "split at " << at;
        EXPECT_EQ(r.take(), (Actions{"CSI?2026|h"})) << "split at " << at;
        p.advance(r, held.substr(at) + "z", t0);
        EXPECT_FALSE(p.sync_pending()) << "split at " << at;
        EXPECT_EQ(r.take(), (Actions{"text:xy", "CSI2|J", "CSI?2026|l", "text:z"})) << "split at " << at;
    }
}

TEST_F(SyncFixture, ClosingForms) {
    struct Row {
        const char* name;
        std::string close;
        bool closes;
    };
    const Row rows[] = {
        {"plain", kClose, true},
        {"among others", "\x1b[?25;2026l", true},
        {"first of two", "\x1b[?2026;1l", true},
        {"leading zero", "\x1b[?02026l", true},
        {"set, not reset", "\x1b[?2026h", false},
        {"other mode", "\x1b[?2025l", false},
        {"not private", "\x1b[2026l", false},
        {"larger number", "\x1b[?12026l", false},
    };
    // A fresh parser for each row, since the rows that do not close leave their update open. The
    // rows show that the number is compared as a value, in any position: 02026 closes, 12026 does
    // not.
    for (const Row& row : rows) {
        Parser p;
        Recorder r;
        p.advance(r, kOpen + "a" + row.close, t0);
        EXPECT_EQ(p.sync_pending(), !row.closes) << row.name;
    }
}

TEST_F(SyncFixture, OpeningAfterClosingStartsNewHold) {
    feed(kOpen + "a" + kClose + "b" + kOpen + "c");
    EXPECT_TRUE(parser.sync_pending());
    // One byte, the "c". Neither the second opening nor anything from the first update counts as
    // held.
    EXPECT_EQ(parser.sync_held(), 1u);
    EXPECT_EQ(rec.take(), (Actions{"CSI?2026|h", "text:a", "CSI?2026|l", "text:b", "CSI?2026|h"}));
    feed(kClose);
    EXPECT_EQ(rec.take(), (Actions{"text:c", "CSI?2026|l"}));
}

TEST_F(SyncFixture, OpeningInsideHeldUpdateDoesNotNest) {
    // Two openings and one closing. The inner opening comes out as an ordinary CSI when the held
    // bytes are applied, and the single closing still ends the update.
    feed(kOpen + "a\x1b[?25;2026h" "b" + kClose + "c");
    EXPECT_FALSE(parser.sync_pending());
    EXPECT_EQ(rec.take(), (Actions{"CSI?2026|h", "text:a", "CSI?25;2026|h", "text:b", "CSI?2026|l", "text:c"}));
}

TEST_F(SyncFixture, CombinedModeSetOpens) {
    feed("\x1b[?25;2026hx");
    EXPECT_TRUE(parser.sync_pending());
    EXPECT_EQ(rec.take(), (Actions{"CSI?25;2026|h"}));
}

TEST_F(SyncFixture, SizeLimitEndsUpdate) {
    // Held plus new just under the limit: still held.
    feed(kOpen);
    rec.take();
    const std::string big(Parser::kSyncLimit - 1, 'x');
    feed(big);
    EXPECT_TRUE(parser.sync_pending());
    // sync_held() counts raw bytes, here kSyncLimit - 1, so the limit is not yet reached.
    EXPECT_EQ(parser.sync_held(), big.size());
    EXPECT_TRUE(rec.take().empty());
    // One more byte reaches the limit: the held output is applied, the new
    // chunk parsed normally (its closing is then an ordinary CSI).
    feed("y" + kClose + "z");
    EXPECT_FALSE(parser.sync_pending());
    // "y" joins the held text in one entry because the held bytes are applied first and no control
    // comes between them.
    EXPECT_EQ(rec.take(), (Actions{"text:" + big + "y", "CSI?2026|l", "text:z"}));
}

TEST_F(SyncFixture, SizeLimitInReaderSizedChunks) {
    feed(kOpen);
    rec.take();
    const std::string chunk(65536, 'x');
    int chunks = 0;
    // The bound of 100 turns a hold that never ends into a failed count instead of an endless
    // loop.
    while (parser.sync_pending() && chunks < 100) {
        feed(chunk);
        ++chunks;
    }
    // 31 chunks are held; the 32nd brings held plus new to 2 MiB.
    EXPECT_EQ(chunks, 32);
    const Actions got = rec.take();
    ASSERT_EQ(got.size(), 1u);
    // The 5 is the length of "text:". All 32 chunks must come out, the one that hit the limit
    // included.
    EXPECT_EQ(got[0].size(), 5 + 32 * chunk.size());
}

TEST_F(SyncFixture, TimeLimitEndsUpdate) {
    using std::chrono::milliseconds;
    feed(kOpen + "a");
    rec.take();
    // One millisecond before the deadline. The deadline runs from the opening, so this chunk does
    // not push it back, and the next one at 150 ends the update.
    feed("b", milliseconds(149));
    EXPECT_TRUE(parser.sync_pending());
    EXPECT_TRUE(rec.take().empty());
    // At the deadline the held bytes are applied and the new ones parsed
    // normally.
    feed("c", milliseconds(150));
    EXPECT_FALSE(parser.sync_pending());
    EXPECT_EQ(rec.take(), (Actions{"text:abc"}));
    // A later opening gets its own deadline.
    feed(kOpen, milliseconds(500));
    EXPECT_EQ(parser.sync_deadline(), t0 + milliseconds(500) + Parser::kSyncTimeout);
}

TEST(ParserSync, PlainAdvanceTakesTheSteadyClock) {
    Parser p;
    Recorder r;
    // The two readings bracket the one taken inside advance(), so the deadline can be checked as a
    // range however slowly the test runs.
    const auto before = Parser::Clock::now();
    p.advance(r, kOpen + "held");
    const auto after = Parser::Clock::now();
    ASSERT_TRUE(p.sync_pending());
    EXPECT_GE(p.sync_deadline(), before + Parser::kSyncTimeout);
    EXPECT_LE(p.sync_deadline(), after + Parser::kSyncTimeout);
    // A chunk stamped after the deadline applies the held bytes first.
    p.advance(r, "!", after + Parser::kSyncTimeout);
    EXPECT_EQ(r.take(), (Actions{"CSI?2026|h", "text:held!"}));
}

TEST_F(SyncFixture, FlushAppliesHeldAndKeepsPartialSequence) {
    // The held bytes end inside a CSI, after its first digit.
    feed(kOpen + "a\x1b[3");
    rec.take();
    parser.flush_sync(rec);
    EXPECT_FALSE(parser.sync_pending());
    EXPECT_EQ(rec.take(), (Actions{"text:a"}));
    // The flushed "\x1b[3" lives on as parser state, so the 1 completes the parameter: 3 and 1
    // give 31. With the update over, "b" is printed straight away.
    feed("1mb");
    EXPECT_EQ(rec.take(), (Actions{"CSI31|m", "text:b"}));
    parser.flush_sync(rec);  // nothing held: no effect
    EXPECT_TRUE(rec.take().empty());
}

}  // namespace
