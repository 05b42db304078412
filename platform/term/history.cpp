#include "term/history.h"

#include "term/grid.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "term/simd.h"

namespace term {

namespace {

// A line with wide characters keeps its row starts from this many rows on.
constexpr std::uint32_t kStartsRows = 8;
constexpr std::uint32_t kFirstChunkBytes = 4096;
constexpr std::uint32_t kMaxChunkBytes = 256 * 1024;
// Units may be stored this far past the last cell written; room is made.
constexpr std::uint32_t kUnitSlack = 32;

// A cell as two words: the character and the high extra bits, then the
// foreground; then the background, the flags and the low extra bits.
static_assert(sizeof(Cell) == 16 && offsetof(Cell, fg) == 4 && offsetof(Cell, bg) == 8 &&
              offsetof(Cell, flags) == 12 && std::endian::native == std::endian::little);
constexpr std::uint64_t kCharMask = (std::uint64_t{1} << Cell::kCharBits) - 1;
constexpr int kHalvesShift = 32 + std::countr_zero(static_cast<unsigned>(Cell::WIDE_CHAR));
static_assert(Cell::WIDE_CHAR_SPACER == Cell::WIDE_CHAR << 1);
constexpr std::uint64_t kHalvesBits = std::uint64_t{3} << kHalvesShift;
// The parts of the two words that are attributes, and those that are the
// extra id (the vector paths take them field by field).
[[maybe_unused]] constexpr std::uint64_t kFrontAttrs = ~std::uint64_t{0} << 32;
constexpr std::uint64_t kBackAttrs = ((std::uint64_t{1} << 48) - 1) & ~kHalvesBits;
constexpr std::uint64_t kFrontExtra = 0xFFFFFFFFull & ~kCharMask;
// A 4-byte unit: the character, then the wide halves (bit 0 of them the
// first half).
constexpr std::uint32_t kUnitWide = 1u << Cell::kCharBits;

// The scalar path reads cells as words.
[[maybe_unused]] std::uint64_t load_word(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

std::uint32_t load_u32(const unsigned char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

void store_u32(unsigned char* p, std::uint32_t w) { std::memcpy(p, &w, 4); }

void store_words(unsigned char* p, std::uint64_t front, std::uint64_t back) {
    std::memcpy(p, &front, 8);
    std::memcpy(p + 8, &back, 8);
}

[[maybe_unused]] std::uint32_t unit_of(std::uint64_t w0, std::uint64_t w1) {
    return static_cast<std::uint32_t>((w0 & kCharMask) | ((w1 >> kHalvesShift) & 3) << Cell::kCharBits);
}

[[maybe_unused]] std::uint32_t extra_of(std::uint64_t w0, std::uint64_t w1) {
    return static_cast<std::uint32_t>((w0 & kFrontExtra) >> Cell::kCharBits << 16 | w1 >> 48);
}

// ---- runs and extras ---------------------------------------------------

// A closed line's run: its first cell, foreground, background and flags.
constexpr std::uint32_t kRunBytes = 14;
// A closed line's extra: its cell and the id.
constexpr std::uint32_t kExtraBytes = 8;

void put_run(std::uint8_t* out, const HistoryRun& r) {
    store_u32(out, r.start);
    store_u32(out + 4, static_cast<std::uint32_t>(r.attrs.front >> 32));
    store_u32(out + 8, static_cast<std::uint32_t>(r.attrs.back));
    const auto flags = static_cast<std::uint16_t>(r.attrs.back >> 32);
    std::memcpy(out + 12, &flags, 2);
}

PackedAttrs run_attrs(const std::uint8_t* p) {
    std::uint16_t flags;
    std::memcpy(&flags, p + 12, 2);
    return PackedAttrs{static_cast<std::uint64_t>(load_u32(p + 4)) << 32,
                       (load_u32(p + 8) | static_cast<std::uint64_t>(flags) << 32) & kBackAttrs};
}

constexpr std::uint32_t kNone = ~0u;

// The runs of a line, read in order. The attributes in force at a cell are
// those of the last run that starts at or before it.
struct OpenRuns {
    const HistoryRun* p;
    const HistoryRun* end;
    PackedAttrs attrs;

    // Runs before cell c are read; attrs is in force at c.
    void seek(std::uint32_t c) {
        const HistoryRun* at =
            std::upper_bound(p, end, c, [](std::uint32_t v, const HistoryRun& r) { return v < r.start; });
        if (at != p) attrs = (at - 1)->attrs;
        p = at;
    }
    std::uint32_t next() const { return p == end ? kNone : p->start; }
    void take() { attrs = (p++)->attrs; }
};

struct PackedRuns {
    const std::uint8_t* p;
    const std::uint8_t* end;
    PackedAttrs attrs;

    void seek(std::uint32_t c) {
        std::size_t lo = 0;
        std::size_t hi = static_cast<std::size_t>(end - p) / kRunBytes;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (load_u32(p + mid * kRunBytes) <= c) lo = mid + 1;
            else hi = mid;
        }
        if (lo > 0) attrs = run_attrs(p + (lo - 1) * kRunBytes);
        p += lo * kRunBytes;
    }
    std::uint32_t next() const { return p == end ? kNone : load_u32(p); }
    void take() {
        attrs = run_attrs(p);
        p += kRunBytes;
    }
};

struct OpenExtras {
    const HistoryExtra* p;
    const HistoryExtra* end;

    void seek(std::uint32_t c) {
        p = std::lower_bound(p, end, c, [](const HistoryExtra& e, std::uint32_t v) { return e.cell < v; });
    }
    std::uint32_t next() const { return p == end ? kNone : p->cell; }
    std::uint32_t take() { return (p++)->id; }
};

struct PackedExtras {
    const std::uint8_t* p;
    const std::uint8_t* end;

    void seek(std::uint32_t c) {
        std::size_t lo = 0;
        std::size_t hi = static_cast<std::size_t>(end - p) / kExtraBytes;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (load_u32(p + mid * kExtraBytes) < c) lo = mid + 1;
            else hi = mid;
        }
        p += lo * kExtraBytes;
    }
    std::uint32_t next() const { return p == end ? kNone : load_u32(p); }
    std::uint32_t take() {
        const std::uint32_t id = load_u32(p + 4);
        p += kExtraBytes;
        return id;
    }
};

// ---- reading --------------------------------------------------------------

bool is_open_line(const History& h, const HistoryLine& line) { return line.open && &line == &h.lines.back(); }

std::uint32_t units_size(const HistoryLine& line) { return line.len * line.unit; }

const std::uint8_t* runs_of(const HistoryLine& line) { return line.bytes + units_size(line); }
const std::uint8_t* extras_of(const HistoryLine& line) { return runs_of(line) + line.runs; }

std::uint32_t unit_at(const HistoryLine& line, std::uint32_t c) {
    return line.unit == 1 ? line.bytes[c] : load_u32(line.bytes + 4 * std::size_t{c});
}

// Readers of a closed line's runs and extras, placed at cell c.
void packed_at(const HistoryLine& line, std::uint32_t c, PackedRuns& runs, PackedExtras& extras) {
    const std::uint8_t* r = runs_of(line);
    const std::uint8_t* x = extras_of(line);
    runs = PackedRuns{r, r + line.runs, PackedAttrs{}};
    extras = PackedExtras{x, x + line.extras};
    runs.seek(c);
    extras.seek(c);
}

// Cells [b, b + n) of the line into out, their attributes from `runs` and
// extra ids from `extras`, both placed at b.
template <class Runs, class Extras>
void unpack(const HistoryLine& line, std::uint32_t b, std::uint32_t n, Cell* out, Runs& runs, Extras& extras) {
    auto* o = reinterpret_cast<unsigned char*>(out);
    const std::uint32_t end = b + n;
    for (std::uint32_t c = b; c < end;) {
        const std::uint32_t stop = std::min(end, runs.next());
        const std::uint64_t front = runs.attrs.front;
        const std::uint64_t back = runs.attrs.back;
        if (line.unit == 1) {
            const std::uint8_t* u = line.bytes;
#if defined(TERM_HAVE_AVX2)
            if (stop - c >= 16 && cpu_has_avx2())
                c += static_cast<std::uint32_t>(cells_from_bytes8(o + 16 * std::size_t{c - b}, u + c, stop - c, front, back));
#endif
            for (; c < stop; ++c) store_words(o + 16 * std::size_t{c - b}, front | u[c], back);
        } else {
            const std::uint8_t* u = line.bytes;
            for (; c < stop; ++c) {
                const std::uint32_t unit = load_u32(u + 4 * std::size_t{c});
                store_words(o + 16 * std::size_t{c - b}, front | (unit & kCharMask),
                            back | static_cast<std::uint64_t>(unit >> Cell::kCharBits) << kHalvesShift);
            }
        }
        if (c < end) runs.take();
    }
    while (extras.next() < end) {
        const std::uint32_t c = extras.next();
        out[c - b].set_extra(extras.take());
    }
}

// Cells [b, b + n) of any line.
void read_cells(const History& h, const HistoryLine& line, std::uint32_t b, std::uint32_t n, Cell* out) {
    if (n == 0) return;
    if (is_open_line(h, line)) {
        OpenRuns runs{h.open_runs.data(), h.open_runs.data() + h.open_runs.size(), PackedAttrs{}};
        OpenExtras extras{h.open_extras.data(), h.open_extras.data() + h.open_extras.size()};
        runs.seek(b);
        extras.seek(b);
        unpack(line, b, n, out, runs, extras);
    } else {
        PackedRuns runs;
        PackedExtras extras;
        packed_at(line, b, runs, extras);
        unpack(line, b, n, out, runs, extras);
    }
}

Cell cell_at(const History& h, const HistoryLine& line, std::uint32_t c) {
    Cell cell;
    read_cells(h, line, c, 1, &cell);
    return cell;
}

// Where the row that starts at `at` ends when cells are wrapped at width: a
// wide character that would be split starts the next row instead.
std::uint32_t row_end(const HistoryLine& line, std::uint32_t at, int width) {
    const auto end = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(line.len, std::uint64_t{at} + static_cast<std::uint32_t>(width)));
    if (line.has_wide && end < line.len && end - at >= 2 && (unit_at(line, end - 1) & kUnitWide)) return end - 1;
    return end;
}

// The first cell of row k.
std::uint32_t row_begin(const HistoryLine& line, std::uint32_t k, int width) {
    if (!line.has_wide) {
        const std::uint64_t at = line.off + std::uint64_t{k} * static_cast<std::uint32_t>(width);
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(at, line.len));
    }
    if (line.index && !line.index->starts.empty()) {
        const std::vector<std::uint32_t>& starts = line.index->starts;
        return k < starts.size() ? starts[k] : line.len;
    }
    std::uint32_t at = line.off;
    for (std::uint32_t j = 0; j < k && at < line.len; ++j) at = row_end(line, at, width);
    return at;
}

// ---- chunks ---------------------------------------------------------------

ByteStorage allocate_bytes(std::size_t n) {
    void* p = std::malloc(n);
    if (!p) throw std::bad_alloc();
    return ByteStorage(static_cast<std::uint8_t*>(p));
}

// The newest chunk, or a new one when it has less than n bytes left. New
// chunks grow with the history, so a small one keeps small chunks.
HistoryChunk& chunk_with_room(History& h, std::size_t n) {
    if (h.chunks.empty() || h.chunks.back().cap - h.chunks.back().used < n) {
        std::size_t cap = std::bit_ceil(std::max<std::size_t>(kFirstChunkBytes, h.chunk_bytes / 4));
        cap = std::max<std::size_t>(std::min<std::size_t>(cap, kMaxChunkBytes), n);
        HistoryChunk fresh;
        fresh.bytes = allocate_bytes(cap);
        fresh.cap = static_cast<std::uint32_t>(cap);
        h.chunk_bytes += cap;
        h.chunks.push_back(std::move(fresh));
    }
    return h.chunks.back();
}

void drop_empty_chunks(History& h) {
    while (!h.chunks.empty() && h.chunks.front().lines == 0) {
        if (h.chunks.size() == 1) {
            h.chunks.front().used = 0;
            break;
        }
        h.chunk_bytes -= h.chunks.front().cap;
        h.chunks.pop_front();
    }
}

bool at_chunk_tail(const HistoryChunk& c, const HistoryLine& line) {
    return line.bytes + line.size == c.bytes.get() + c.used;
}

// The line no longer needs its bytes: space at a chunk's end is reused, and
// chunks without lines at the front are freed.
[[gnu::always_inline]] inline void release_bytes(History& h, HistoryLine& line) {
    if (!line.chunk) return;
    HistoryChunk& c = *line.chunk;
    if (at_chunk_tail(c, line)) c.used = static_cast<std::uint32_t>(line.bytes - c.bytes.get());
    line.chunk = nullptr;
    line.bytes = nullptr;
    line.size = 0;
    // Only a chunk that just lost its last line can let chunks go.
    if (--c.lines == 0) drop_empty_chunks(h);
}

// The line holds `size` bytes now (written, or given back); at its chunk's
// end, the chunk follows.
void set_size(HistoryLine& line, std::uint32_t size) {
    if (line.chunk && at_chunk_tail(*line.chunk, line))
        line.chunk->used = static_cast<std::uint32_t>(line.bytes - line.chunk->bytes.get()) + size;
    line.size = size;
}

// Room for `need` bytes in all for the open newest line, which holds its
// units only. It grows in place at its chunk's end; otherwise it moves to
// space with room to double, taking only its live cells, so a very long
// line is not copied row by row and dropped rows free their bytes.
[[gnu::noinline]] void move_to_room(History& h, HistoryLine& line, std::size_t need);

// Mostly the line ends its chunk, which has room: that is seen inline.
[[gnu::always_inline]] inline void reserve_bytes(History& h, HistoryLine& line, std::size_t need) {
    if (line.chunk) {
        const HistoryChunk& c = *line.chunk;
        const std::size_t at = static_cast<std::size_t>(line.bytes - c.bytes.get());
        if (at_chunk_tail(c, line) && c.cap - at >= need) return;
    } else if (!h.chunks.empty()) {
        // A new line, mostly at the end of the newest chunk.
        HistoryChunk& c = h.chunks.back();
        if (c.cap - c.used >= need) {
            line.bytes = c.bytes.get() + c.used;
            line.chunk = &c;
            line.size = 0;
            ++c.lines;
            return;
        }
    }
    move_to_room(h, line, need);
}

void move_to_room(History& h, HistoryLine& line, std::size_t need) {
    if (!line.chunk) {
        HistoryChunk& c = chunk_with_room(h, need);
        line.bytes = c.bytes.get() + c.used;
        line.chunk = &c;
        line.size = 0;
        ++c.lines;
        return;
    }
    const std::uint32_t off = line.off;
    const std::uint32_t live = line.size - off * line.unit;
    const std::size_t want = need - std::size_t{off} * line.unit;
    HistoryChunk& c = chunk_with_room(h, std::max<std::size_t>(want, std::size_t{live} * 2));
    std::uint8_t* fresh = c.bytes.get() + c.used;
    if (live) std::memcpy(fresh, line.bytes + std::size_t{off} * line.unit, live);
    ++c.lines;
    c.used += live;
    HistoryLine old;
    old.bytes = line.bytes;
    old.chunk = line.chunk;
    old.size = line.size;
    line.bytes = fresh;
    line.chunk = &c;
    line.size = live;
    release_bytes(h, old);
    if (off == 0) return;
    // Cells count from the live start now. The run in force there stays.
    line.len -= off;
    line.text = line.text > off ? line.text - off : 0;
    std::vector<HistoryRun>& runs = h.open_runs;
    auto first = std::upper_bound(runs.begin(), runs.end(), off,
                                  [](std::uint32_t v, const HistoryRun& r) { return v < r.start; });
    if (first != runs.begin()) {
        --first;
        first->start = off;
    }
    runs.erase(runs.begin(), first);
    for (HistoryRun& r : runs) r.start -= off;
    std::vector<HistoryExtra>& extras = h.open_extras;
    std::erase_if(extras, [&](const HistoryExtra& e) { return e.cell < off; });
    for (HistoryExtra& e : extras) e.cell -= off;
    if (line.index)
        for (std::uint32_t& s : line.index->starts) s -= off;
    line.off = 0;
}

// ---- the open line --------------------------------------------------------

PackedAttrs open_end_attrs(const History& h) { return h.open_runs.empty() ? PackedAttrs{} : h.open_runs.back().attrs; }

// The open line ends after `cells` cells now.
void cut_open(History& h, HistoryLine& line, std::uint32_t cells) {
    set_size(line, cells * line.unit);
    line.len = cells;
    while (!h.open_runs.empty() && h.open_runs.back().start >= cells) h.open_runs.pop_back();
    while (!h.open_extras.empty() && h.open_extras.back().cell >= cells) h.open_extras.pop_back();
}

// The open line's 1-byte units become 4-byte ones, with room for `more`
// cells after them.
void widen(History& h, HistoryLine& line, std::uint32_t more) {
    reserve_bytes(h, line, (std::size_t{line.len} + more) * 4 + kUnitSlack);
    std::uint8_t* u = line.bytes;
    // From the end: a block's units land at or after its own bytes, past
    // every byte still to be read.
    std::uint32_t c = line.len;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; c >= line.off + 16; c -= 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + c - 16));
        const __m128i lo = _mm_unpacklo_epi8(b, zero);
        const __m128i hi = _mm_unpackhi_epi8(b, zero);
        auto* out = reinterpret_cast<__m128i*>(u + 4 * std::size_t{c - 16});
        _mm_storeu_si128(out, _mm_unpacklo_epi16(lo, zero));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(lo, zero));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(hi, zero));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(hi, zero));
    }
#endif
    while (c-- > line.off) store_u32(u + 4 * std::size_t{c}, u[c]);
    line.unit = 4;
    set_size(line, line.len * 4);
}

HistoryRunOut run_out(std::uint32_t c, std::uint64_t front, std::uint64_t back) {
    return {c, static_cast<std::uint32_t>(front >> 32), static_cast<std::uint32_t>(back),
            static_cast<std::uint32_t>(back >> 32)};
}

HistoryRun run_of(const HistoryRunOut& r) {
    return {r.start, {static_cast<std::uint64_t>(r.fg) << 32, r.bg | static_cast<std::uint64_t>(r.flags) << 32}};
}

// Writes cells into the open line: units at its end, runs and extras into
// room made for one per cell (and a few more: extras of a group of four
// are stored whether kept or not, and only those with an id move on).
struct Writer {
    std::uint64_t front;  // attributes in force
    std::uint64_t back;
    HistoryRunOut* runs = nullptr;
    std::uint32_t new_runs = 0;  // runs written there
    HistoryExtra* extras = nullptr;
    std::uint32_t kept = 0;      // extras kept there
    bool wide = false;           // a wide character was written
    std::uint32_t room = 0;      // bytes the units may take (put8 widens in place)
    bool widened = false;        // put8 went on in 4-byte units
    // A row leaving the screen: the blocks of ASCII it starts with are
    // left default blanks as they are read, cells [0, cleared).
    unsigned char* clear = nullptr;
    std::uint32_t cleared = 0;
    bool not_plain = false;  // the first block written is known not to be plain text

    void change(std::uint32_t c, std::uint64_t front_attrs, std::uint64_t back_attrs) {
        front = front_attrs;
        back = back_attrs;
        runs[new_runs++] = run_out(c, front, back);
    }
};

constexpr std::uint32_t kExtraSlack = 8;

// Cells go in groups of four: from masks of the group's cells that change
// attributes, hold an extra id or need a 4-byte unit, the group is written
// whole, and only a change of attributes walks its cells. Plain text in
// the attributes in force goes eight cells at a time, as bytes.
#if defined(__SSE2__)
bool all_zero(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF; }

// One bit for each of four 32-bit lanes that is not zero.
[[gnu::always_inline]] inline unsigned lanes_set(__m128i v) {
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, _mm_setzero_si128())))) ^ 0xFu;
}

// Four cells as four vectors of one field each: the characters with the
// high extra bits, foregrounds, backgrounds, flags with the low extra bits.
struct Fields {
    __m128i chars, fg, bg, flags;
};

[[gnu::always_inline]] inline Fields fields_of(const unsigned char* p) {
    const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i c3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    const __m128i lo01 = _mm_unpacklo_epi32(c0, c1);
    const __m128i lo23 = _mm_unpacklo_epi32(c2, c3);
    const __m128i hi01 = _mm_unpackhi_epi32(c0, c1);
    const __m128i hi23 = _mm_unpackhi_epi32(c2, c3);
    return {_mm_unpacklo_epi64(lo01, lo23), _mm_unpackhi_epi64(lo01, lo23), _mm_unpacklo_epi64(hi01, hi23),
            _mm_unpackhi_epi64(hi01, hi23)};
}

// Eight cells of characters below 128 in the attributes in force, without
// extra ids, as eight bytes.
[[gnu::always_inline]] inline bool narrow_block(const unsigned char* p, std::uint64_t front, std::uint64_t back, std::uint8_t* out) {
    const __m128i t = _mm_set_epi64x(static_cast<long long>(back), static_cast<long long>(front));
    __m128i c[8];
    __m128i x = _mm_setzero_si128();
    for (int k = 0; k < 8; ++k) {
        c[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        x = _mm_or_si128(x, _mm_xor_si128(c[k], t));
    }
    // All but the low 7 bits of the character as in t.
    if (!all_zero(_mm_and_si128(x, _mm_set_epi32(-1, -1, -1, ~0x7F)))) return false;
    const __m128i lo = _mm_unpacklo_epi64(_mm_unpacklo_epi32(c[0], c[1]), _mm_unpacklo_epi32(c[2], c[3]));
    const __m128i hi = _mm_unpacklo_epi64(_mm_unpacklo_epi32(c[4], c[5]), _mm_unpacklo_epi32(c[6], c[7]));
    const __m128i words = _mm_packs_epi32(lo, hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
    return true;
}

// Cells [i, n) of `cells`, cell k at stream cell at + k, as units (Narrow:
// bytes, up to the first cell that needs more; returns where it stopped).
// Cells up to `avail` may be read: a row's cells after n are default
// blanks, so the last ones go in a group of four too.
template <bool Narrow>
[[gnu::always_inline]] inline std::uint32_t put_units(Writer& wr, const Cell* cells, std::uint32_t i, std::uint32_t n,
                                                      std::uint32_t avail, std::uint8_t* units, std::uint32_t at) {
    const auto* in = reinterpret_cast<const unsigned char*>(cells);
    std::uint64_t front = wr.front;
    std::uint64_t back = wr.back;
    __m128i fg = _mm_set1_epi32(static_cast<int>(front >> 32));
    __m128i bg = _mm_set1_epi32(static_cast<int>(back));
    __m128i flags = _mm_set1_epi32(static_cast<int>(back >> 32));
    const __m128i attr_flags = _mm_set1_epi32(static_cast<int>(kBackAttrs >> 32));
    const __m128i halves_mask = _mm_set1_epi32(3 << (kHalvesShift - 32));
    __m128i seen = _mm_setzero_si128();  // halves of the cells written
    HistoryRunOut* runs = wr.runs + wr.new_runs;
    HistoryExtra* x = wr.extras + wr.kept;
    while (i < n) {
        const unsigned char* p = in + 16 * std::size_t{i};
        if constexpr (Narrow) {
            if (i + 8 <= avail && narrow_block(p, front, back, units + at + i)) {
                i += 8;
                continue;
            }
        }
        std::uint32_t lanes = std::min<std::uint32_t>(4, n - i);
        alignas(16) unsigned char pad[4 * sizeof(Cell)];
        if (i + 4 > avail) {
            // What a group reads past the row's end is not the row's.
            fill_cells(reinterpret_cast<Cell*>(pad), 4, Cell{});
            std::memcpy(pad, static_cast<const void*>(cells + i), lanes * sizeof(Cell));
            p = pad;
        }
        const Fields f = fields_of(p);
        unsigned live = 0xFu >> (4 - lanes);
        const __m128i halves = _mm_and_si128(f.flags, halves_mask);
        bool stop = false;
        if constexpr (Narrow) {
            const __m128i big =
                _mm_or_si128(_mm_and_si128(f.chars, _mm_set1_epi32(static_cast<int>(kCharMask & ~0x7Fu))), halves);
            if (const unsigned b = lanes_set(big) & live) {
                lanes = static_cast<std::uint32_t>(std::countr_zero(b));
                live = (1u << lanes) - 1;
                stop = true;
            }
            const __m128i ch = _mm_and_si128(f.chars, _mm_set1_epi32(0x7F));
            const __m128i words = _mm_packs_epi32(ch, ch);
            store_u32(units + at + i, static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words))));
        } else {
            const __m128i u = _mm_or_si128(_mm_and_si128(f.chars, _mm_set1_epi32(static_cast<int>(kCharMask))),
                                           _mm_slli_epi32(halves, Cell::kCharBits - (kHalvesShift - 32)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(units + 4 * std::size_t{at + i}), u);
            seen = _mm_or_si128(seen, halves);
        }
        auto differ = [&] {
            return lanes_set(_mm_or_si128(_mm_or_si128(_mm_xor_si128(f.fg, fg), _mm_xor_si128(f.bg, bg)),
                                          _mm_and_si128(_mm_xor_si128(f.flags, flags), attr_flags)));
        };
        if (unsigned diff = differ() & live) {
            alignas(16) std::uint32_t fgs[4], bgs[4], flagss[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(fgs), f.fg);
            _mm_store_si128(reinterpret_cast<__m128i*>(bgs), f.bg);
            _mm_store_si128(reinterpret_cast<__m128i*>(flagss), f.flags);
            do {
                const int k = std::countr_zero(diff);
                front = static_cast<std::uint64_t>(fgs[k]) << 32;
                back = (bgs[k] | static_cast<std::uint64_t>(flagss[k]) << 32) & kBackAttrs;
                *runs++ = run_out(at + i + static_cast<std::uint32_t>(k), front, back);
                fg = _mm_set1_epi32(static_cast<int>(fgs[k]));
                bg = _mm_set1_epi32(static_cast<int>(bgs[k]));
                flags = _mm_set1_epi32(static_cast<int>(flagss[k]));
                diff = differ() & live & ~((2u << k) - 1);
            } while (diff);
        }
        const __m128i ids = _mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(f.chars, Cell::kCharBits), 16),
                                         _mm_srli_epi32(f.flags, 16));
        // All four stored, those with an id kept. Where marks are common
        // (4-byte units) they come in no order a branch could guess.
        const unsigned keep = lanes_set(ids) & live;
        if (!Narrow || keep) {
            const __m128i at4 = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(at + i)), _mm_set_epi32(3, 2, 1, 0));
            const __m128i e01 = _mm_unpacklo_epi32(at4, ids);
            const __m128i e23 = _mm_unpackhi_epi32(at4, ids);
            static_assert(sizeof(HistoryExtra) == 8);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(x), e01);
            x += keep & 1;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(x), _mm_srli_si128(e01, 8));
            x += keep >> 1 & 1;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(x), e23);
            x += keep >> 2 & 1;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(x), _mm_srli_si128(e23, 8));
            x += keep >> 3 & 1;
        }
        i += lanes;
        if (stop) break;
    }
    wr.front = front;
    wr.back = back;
    wr.new_runs = static_cast<std::uint32_t>(runs - wr.runs);
    wr.kept = static_cast<std::uint32_t>(x - wr.extras);
    if constexpr (!Narrow) wr.wide |= !all_zero(_mm_and_si128(seen, _mm_set1_epi32(Cell::WIDE_CHAR)));
    return std::min(i, n);
}
#else
bool narrow_block(const unsigned char* p, std::uint64_t front, std::uint64_t back, std::uint8_t* out) {
    constexpr std::uint64_t kAscii = 0x7F;
    std::uint64_t diff = 0;
    for (int k = 0; k < 8; ++k)
        diff |= ((load_word(p + 16 * k) ^ front) & ~kAscii) | (load_word(p + 16 * k + 8) ^ back);
    if (diff != 0) return false;
    for (int k = 0; k < 8; ++k) out[k] = p[16 * k];
    return true;
}

template <bool Narrow>
std::uint32_t put_units(Writer& wr, const Cell* cells, std::uint32_t i, std::uint32_t n, std::uint32_t,
                        std::uint8_t* units, std::uint32_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(cells);
    for (; i < n; ++i) {
        const std::uint64_t w0 = load_word(p + 16 * std::size_t{i});
        const std::uint64_t w1 = load_word(p + 16 * std::size_t{i} + 8);
        if constexpr (Narrow) {
            if ((w0 & kCharMask) >= 0x80 || (w1 & kHalvesBits)) return i;
            units[at + i] = static_cast<std::uint8_t>(w0);
        } else {
            store_u32(units + 4 * std::size_t{at + i}, unit_of(w0, w1));
            wr.wide |= (w1 >> kHalvesShift & 1) != 0;
        }
        if ((((w0 & kFrontAttrs) ^ wr.front) | ((w1 & kBackAttrs) ^ wr.back)) != 0)
            wr.change(at + i, w0 & kFrontAttrs, w1 & kBackAttrs);
        if (const std::uint32_t id = extra_of(w0, w1)) wr.extras[wr.kept++] = HistoryExtra{at + i, id};
    }
    return n;
}
#endif

#if defined(TERM_HAVE_AVX2)
// The attributes in force, as 256-bit vectors.
struct Attrs8 {
    __m256i fg, bg, flags;
    __m256i pair;  // two cells of them
};

__attribute__((target("avx2"), always_inline)) inline Attrs8 attrs8(std::uint64_t front, std::uint64_t back) {
    return {_mm256_set1_epi32(static_cast<int>(front >> 32)), _mm256_set1_epi32(static_cast<int>(back)),
            _mm256_set1_epi32(static_cast<int>(back >> 32)),
            _mm256_set_epi64x(static_cast<long long>(back), static_cast<long long>(front),
                              static_cast<long long>(back), static_cast<long long>(front))};
}

// The same from a pair of cells holding them.
__attribute__((target("avx2"), always_inline)) inline Attrs8 attrs_of_pair(__m256i pair) {
    return {_mm256_permutevar8x32_epi32(pair, _mm256_set1_epi32(1)), _mm256_permutevar8x32_epi32(pair, _mm256_set1_epi32(2)),
            _mm256_permutevar8x32_epi32(pair, _mm256_set1_epi32(3)), pair};
}

// Lanes of fields (fg, bg, flags) whose attributes differ from t.
__attribute__((target("avx2"), always_inline)) inline __m256i differ8(__m256i fg, __m256i bg, __m256i flags,
                                                                      const Attrs8& t) {
    const __m256i attr_flags = _mm256_set1_epi32(static_cast<int>(kBackAttrs >> 32));
    return _mm256_or_si256(_mm256_or_si256(_mm256_xor_si256(fg, t.fg), _mm256_xor_si256(bg, t.bg)),
                           _mm256_and_si256(_mm256_xor_si256(flags, t.flags), attr_flags));
}

// For each set of eight lanes, the lanes in it in order, then zeros.
constexpr std::array<std::array<std::uint8_t, 8>, 256> kPick = [] {
    std::array<std::array<std::uint8_t, 8>, 256> t{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned k = 0;
        for (unsigned lane = 0; lane < 8; ++lane)
            if (m >> lane & 1) t[m][k++] = static_cast<std::uint8_t>(lane);
    }
    return t;
}();

// All ones in the lanes of field vectors (cells 0 2 4 6 1 3 5 7) whose
// cells are in `live` (one bit a cell).
__attribute__((target("avx2"), always_inline)) inline __m256i live_fields(unsigned live) {
    const __m256i bits = _mm256_setr_epi32(1, 4, 16, 64, 2, 8, 32, 128);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(live)), bits), bits);
}

__attribute__((target("avx2"), always_inline)) inline unsigned lanes_set8(__m256i v) {
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, _mm256_setzero_si256())))) ^
           0xFFu;
}

// Eight cells at p become default blanks.
__attribute__((target("avx2"), always_inline)) inline void blank8(unsigned char* p) {
    constexpr Cell fresh{};
    constexpr auto front = static_cast<long long>(std::uint64_t{color_word(fresh.fg)} << 32);
    constexpr auto back = static_cast<long long>(cell_back_word(fresh.bg, fresh.flags, fresh.extra_lo));
    const __m256i blank = _mm256_set_epi64x(back, front, back, front);
    auto* o = reinterpret_cast<__m256i*>(p);
    _mm256_storeu_si256(o, blank);
    _mm256_storeu_si256(o + 1, blank);
    _mm256_storeu_si256(o + 2, blank);
    _mm256_storeu_si256(o + 3, blank);
}

// Blocks of eight cells of plain text (characters below 128 in the
// attributes `pair` holds twice, no extra ids) from cell i on, as bytes at
// out; returns where the first other block starts. A loop of its own: it
// is most of what plain output costs. With Clear the blocks taken become
// default blanks at `clear`.
template <bool Clear = false, bool Sixteen = false>
__attribute__((target("avx2"), always_inline)) inline std::uint32_t put_plain8(const unsigned char* in,
                                                                              std::uint32_t i, std::uint32_t n,
                                                                              std::uint32_t avail, __m256i pair,
                                                                              std::uint8_t* out,
                                                                              unsigned char* clear = nullptr) {
    // What of two cells must match: all but the low 7 bits of the character.
    const __m256i plain_mask = _mm256_set_epi32(-1, -1, -1, ~0x7F, -1, -1, -1, ~0x7F);
    // For rows that are likely plain throughout: sixteen cells a step while
    // they fit, which halves the packing and the loop's own work; the loop
    // below takes the rest, and the first eight of a step that is not all
    // plain.
    for (; Sixteen && i < n && i + 16 <= avail; i += 16) {
        const auto* p = reinterpret_cast<const __m256i*>(in + 16 * std::size_t{i});
        __m256i v[8];
        for (int k = 0; k < 8; ++k) v[k] = _mm256_loadu_si256(p + k);
        __m256i x = _mm256_xor_si256(v[0], pair);
        for (int k = 1; k < 8; ++k) x = _mm256_or_si256(x, _mm256_xor_si256(v[k], pair));
        if (!_mm256_testz_si256(x, plain_mask)) break;
        if constexpr (Clear) {
            blank8(clear + 16 * std::size_t{i});
            blank8(clear + 16 * std::size_t{i} + 128);
        }
        // Cells 0 2 4 6 | 1 3 5 7, then 8 10 12 14 | 9 11 13 15.
        const __m256i lo = _mm256_unpacklo_epi64(_mm256_unpacklo_epi32(v[0], v[1]), _mm256_unpacklo_epi32(v[2], v[3]));
        const __m256i hi = _mm256_unpacklo_epi64(_mm256_unpacklo_epi32(v[4], v[5]), _mm256_unpacklo_epi32(v[6], v[7]));
        const __m256i words = _mm256_packs_epi32(lo, hi);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_unpacklo_epi8(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)));
    }
    for (; i < n && i + 8 <= avail; i += 8) {
        const unsigned char* p = in + 16 * std::size_t{i};
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96));
        const __m256i plain = _mm256_or_si256(_mm256_or_si256(_mm256_xor_si256(a, pair), _mm256_xor_si256(b, pair)),
                                              _mm256_or_si256(_mm256_xor_si256(c, pair), _mm256_xor_si256(d, pair)));
        if (!_mm256_testz_si256(plain, plain_mask)) break;
        if constexpr (Clear) blank8(clear + 16 * std::size_t{i});
        // The characters (cells 0 2 4 6 | 1 3 5 7) as bytes, in order.
        const __m256i chars = _mm256_unpacklo_epi64(_mm256_unpacklo_epi32(a, b), _mm256_unpacklo_epi32(c, d));
        const __m256i words = _mm256_packs_epi32(chars, chars);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i),
                         _mm_unpacklo_epi8(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)));
    }
    return i;
}

// Bit k of a mask in the order the packs below leave cells (0 2 4 6 1 3 5
// 7), as the bit of its cell.
constexpr std::array<std::uint8_t, 256> kCellOrder = [] {
    constexpr unsigned cell[8] = {0, 2, 4, 6, 1, 3, 5, 7};
    std::array<std::uint8_t, 256> t{};
    for (unsigned m = 0; m < 256; ++m)
        for (unsigned k = 0; k < 8; ++k)
            if (m >> k & 1) t[m] = static_cast<std::uint8_t>(t[m] | 1u << cell[k]);
    return t;
}();

// All ones in the words of two cells x whose attributes are those of y.
__attribute__((target("avx2"), always_inline)) inline __m256i same_attrs(__m256i x, __m256i y, __m256i attrs,
                                                                        __m256i zero) {
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_xor_si256(x, y), attrs), zero);
}

// Eight cells of characters below 128 without extra ids, in attributes
// that change among them (coloured output): a run starts at each cell
// whose attributes differ from those of the cell before it, found against
// the cells themselves, so that no block waits for the runs of the one
// before it. Returns whether runs started (then `pair` holds the
// attributes in force after them), or -1, having written nothing, for
// other cells.
__attribute__((target("avx2"), always_inline)) inline int narrow_runs8(const unsigned char* p, std::uint32_t first,
                                                                      unsigned live, __m256i& pair,
                                                                      HistoryRunOut*& runs, std::uint8_t* out) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96));
    // A character of 128 or more, extra id bits, wide halves.
    constexpr int kSpecialFlags = static_cast<int>(0xFFFF0000u | 3u << (kHalvesShift - 32));
    const __m256i special = _mm256_setr_epi32(~0x7F, 0, 0, kSpecialFlags, ~0x7F, 0, 0, kSpecialFlags);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    if (!_mm256_testz_si256(any, special)) return -1;
    // Each cell beside the one before it; before the first, the attributes
    // in force.
    const __m256i pa = _mm256_permute2x128_si256(pair, a, 0x20);
    const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
    const __m256i pc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 48));
    const __m256i pd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 80));
    constexpr int kAttrFlags = static_cast<int>(kBackAttrs >> 32);
    const __m256i attrs = _mm256_setr_epi32(0, -1, -1, kAttrFlags, 0, -1, -1, kAttrFlags);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i words = _mm256_packs_epi32(same_attrs(a, pa, attrs, zero), same_attrs(b, pb, attrs, zero));
    const __m256i words2 = _mm256_packs_epi32(same_attrs(c, pc, attrs, zero), same_attrs(d, pd, attrs, zero));
    const __m256i all = _mm256_packs_epi16(words, words2);  // a word per cell, all ones where it is the same
    const auto unchanged = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(all, _mm256_set1_epi32(-1)))));
    const unsigned starts = kCellOrder[~unchanged & 0xFFu] & live;
    // Each run is its cell with the number in place of the character.
    const __m128i rec = _mm_setr_epi32(-1, -1, -1, kAttrFlags);
    for (unsigned m = starts; m; m &= m - 1) {
        const int k = std::countr_zero(m);
        const __m128i cell = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(runs), _mm_and_si128(cell, rec));
        runs->start = first + static_cast<std::uint32_t>(k);
        ++runs;
    }
    // In force from here on: the attributes of the last cell that counts
    // (taken whether runs started or not, to spare a branch).
    const unsigned char* last = p + 16 * (31 - std::countl_zero(live));
    pair = _mm256_and_si256(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last))),
                            attrs);
    // The characters (cells 0 2 4 6 | 1 3 5 7) as bytes, in order.
    const __m256i chars = _mm256_unpacklo_epi64(_mm256_unpacklo_epi32(a, b), _mm256_unpacklo_epi32(c, d));
    const __m256i cw = _mm256_packs_epi32(chars, chars);
    const __m256i bytes = _mm256_packus_epi16(cw, cw);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                     _mm_unpacklo_epi8(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)));
    return starts != 0;
}

// Eight cells, and their fields as vectors in the order 0 2 4 6 1 3 5 7:
// characters with the high extra bits, foregrounds, backgrounds, flags
// with the low extra bits.
struct Block8 {
    __m256i a, b, c, d;
    __m256i chars, fg, bg, flags;
};

__attribute__((target("avx2"), always_inline)) inline Block8 load_block8(const unsigned char* p) {
    Block8 k;
    k.a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    k.b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    k.c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
    k.d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96));
    const __m256i lo_ab = _mm256_unpacklo_epi32(k.a, k.b);
    const __m256i lo_cd = _mm256_unpacklo_epi32(k.c, k.d);
    const __m256i hi_ab = _mm256_unpackhi_epi32(k.a, k.b);
    const __m256i hi_cd = _mm256_unpackhi_epi32(k.c, k.d);
    k.chars = _mm256_unpacklo_epi64(lo_ab, lo_cd);
    k.fg = _mm256_unpackhi_epi64(lo_ab, lo_cd);
    k.bg = _mm256_unpacklo_epi64(hi_ab, hi_cd);
    k.flags = _mm256_unpackhi_epi64(hi_ab, hi_cd);
    return k;
}

// What the eight-cell loops carry from block to block.
struct Put8 {
    Attrs8 t;
    __m256i seen;  // wide halves of the cells written
    HistoryRunOut* runs;
    HistoryExtra* x;
    // A row leaving the screen, written from its start: its blocks are
    // blanked as they are read (the lines were just loaded, so this costs
    // no second pass), up to `cleared`.
    unsigned char* clear = nullptr;
    std::uint32_t cleared = 0;
};

// New attributes within eight cells (fields in the order 0 2 4 6 1 3 5
// 7): a run starts at each cell whose attributes differ from those of the
// cell before it. The runs are moved together and stored whole.
__attribute__((target("avx2"), always_inline)) inline void block_runs(Put8& s, __m256i fg, __m256i bg,
                                                                     __m256i flags, unsigned live,
                                                                     std::uint32_t first) {
    const __m256i differ = differ8(fg, bg, flags, s.t);
    if (_mm256_testz_si256(differ, live == 0xFF ? differ : live_fields(live))) return;
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i fgo = _mm256_permutevar8x32_epi32(fg, order);
    const __m256i bgo = _mm256_permutevar8x32_epi32(bg, order);
    const __m256i flagso = _mm256_and_si256(_mm256_permutevar8x32_epi32(flags, order),
                                            _mm256_set1_epi32(static_cast<int>(kBackAttrs >> 32)));
    const __m256i before = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    const Attrs8 prev{_mm256_blend_epi32(_mm256_permutevar8x32_epi32(fgo, before), s.t.fg, 1),
                      _mm256_blend_epi32(_mm256_permutevar8x32_epi32(bgo, before), s.t.bg, 1),
                      _mm256_blend_epi32(_mm256_permutevar8x32_epi32(flagso, before), s.t.flags, 1), s.t.pair};
    const unsigned starts = lanes_set8(differ8(fgo, bgo, flagso, prev)) & live;
    if (!starts) return;
    const __m256i pick = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPick[starts].data())));
    const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(first)), pick);
    const __m256i fgc = _mm256_permutevar8x32_epi32(fgo, pick);
    const __m256i bgc = _mm256_permutevar8x32_epi32(bgo, pick);
    const __m256i flagsc = _mm256_permutevar8x32_epi32(flagso, pick);
    const __m256i t0 = _mm256_unpacklo_epi32(at, fgc);  // runs 0 1 | 4 5, two fields
    const __m256i t1 = _mm256_unpacklo_epi32(bgc, flagsc);
    const __m256i t2 = _mm256_unpackhi_epi32(at, fgc);  // runs 2 3 | 6 7
    const __m256i t3 = _mm256_unpackhi_epi32(bgc, flagsc);
    const __m256i r04 = _mm256_unpacklo_epi64(t0, t1);
    const __m256i r15 = _mm256_unpackhi_epi64(t0, t1);
    const __m256i r26 = _mm256_unpacklo_epi64(t2, t3);
    const __m256i r37 = _mm256_unpackhi_epi64(t2, t3);
    auto* o = reinterpret_cast<__m256i*>(s.runs);
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(r04, r15, 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(r26, r37, 0x20));
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(r04, r15, 0x31));
    _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(r26, r37, 0x31));
    s.runs += std::popcount(starts);
    // The last run's attributes are in force from here on.
    const __m256i last = _mm256_set1_epi32(31 - std::countl_zero(starts));
    const __m256i lfg = _mm256_permutevar8x32_epi32(fgo, last);
    const __m256i lbg = _mm256_permutevar8x32_epi32(bgo, last);
    const __m256i lflags = _mm256_permutevar8x32_epi32(flagso, last);
    s.t = {lfg, lbg, lflags,
           _mm256_blend_epi32(_mm256_blend_epi32(_mm256_blend_epi32(lfg, lbg, 0x44), lflags, 0x88),
                              _mm256_setzero_si256(), 0x11)};
}

// The extra ids of eight cells (fields in the order 0 2 4 6 1 3 5 7) as
// extras at x, numbered from `first`: the cells with one moved together,
// paired with their ids and stored whole, kept or not: where marks are
// common they come in no order a branch could guess. Skip: none are
// stored for cells without ids. Returns whether any had one.
template <bool Skip = false>
__attribute__((target("avx2"), always_inline)) inline bool put_ids8(HistoryExtra*& x, __m256i chars, __m256i flags,
                                                                   std::uint32_t first, unsigned live) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i ids = _mm256_or_si256(_mm256_slli_epi32(_mm256_srli_epi32(chars, Cell::kCharBits), 16),
                                        _mm256_srli_epi32(flags, 16));
    const __m256i ido = _mm256_permutevar8x32_epi32(ids, order);
    const unsigned keep = lanes_set8(ido) & live;
    if (Skip && !keep) return false;
    const __m256i pick = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPick[keep].data())));
    const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(first)), pick);
    const __m256i kept = _mm256_permutevar8x32_epi32(ido, pick);
    const __m256i lo = _mm256_unpacklo_epi32(at, kept);  // pairs 0 1 | 4 5
    const __m256i hi = _mm256_unpackhi_epi32(at, kept);  // pairs 2 3 | 6 7
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(x), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(x + 4), _mm256_permute2x128_si256(lo, hi, 0x31));
    x += std::popcount(keep);
    return keep != 0;
}

// Whether a block of eight cells from i on holds a cell that needs more
// than a byte (of the blocks that fit before avail).
__attribute__((target("avx2"), always_inline)) inline bool wide_ahead(const unsigned char* in, std::uint32_t i,
                                                                     std::uint32_t n, std::uint32_t avail) {
    constexpr int kBigChar = static_cast<int>(kCharMask & ~0x7Fu);
    constexpr int kHalves = 3 << (kHalvesShift - 32);
    const __m256i big = _mm256_setr_epi32(kBigChar, 0, 0, kHalves, kBigChar, 0, 0, kHalves);
    for (; i < n && i + 8 <= avail; i += 8) {
        const auto* p = reinterpret_cast<const __m256i*>(in + 16 * std::size_t{i});
        const __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(p), _mm256_loadu_si256(p + 1)),
                                            _mm256_or_si256(_mm256_loadu_si256(p + 2), _mm256_loadu_si256(p + 3)));
        if (!_mm256_testz_si256(any, big)) return true;
    }
    return false;
}

// Blocks of eight cells from i on as bytes while they fit in one; returns
// where it stopped: the end, or the first block with a cell that needs
// more. With may_widen it stops early at text other than plain or
// coloured ASCII when such a cell comes later in the row: the line takes
// four bytes a cell then anyway, and the cells between are not written
// twice.
__attribute__((target("avx2"), always_inline)) inline std::uint32_t narrow8(Put8& s, const unsigned char* in,
                                                                           std::uint32_t i, std::uint32_t n,
                                                                           std::uint32_t avail, std::uint8_t* units,
                                                                           std::uint32_t at, bool may_widen,
                                                                           bool not_plain) {
    const __m256i halves_mask = _mm256_set1_epi32(3 << (kHalvesShift - 32));
    // Coloured text: the last block started runs, the next likely does too.
    bool coloured = not_plain;  // block i was tried as plain already
    // s.t's fields are behind s.t.pair (the runs path keeps only the pair).
    bool stale = false;
    unsigned char* const clear = s.clear;
    while (i < n && i + 8 <= avail) {
        if (!coloured) {
            i = clear ? put_plain8<true>(in, i, n, avail, s.t.pair, units + at, clear)
                      : put_plain8(in, i, n, avail, s.t.pair, units + at);
            if (i >= n || i + 8 > avail) break;
        }
        const unsigned live = 0xFFu >> (8 - std::min<std::uint32_t>(n - i, 8));
        const unsigned char* p = in + 16 * std::size_t{i};
        const int r = narrow_runs8(p, at + i, live, s.t.pair, s.runs, units + at + i);
        if (r >= 0) {
            if (clear) blank8(clear + 16 * std::size_t{i});
            coloured = r > 0;
            stale |= coloured;
            i += 8;
            continue;
        }
        coloured = false;
        if (stale) {
            s.t = attrs_of_pair(s.t.pair);
            stale = false;
        }
        if (may_widen && wide_ahead(in, i, n, avail)) break;
        const Block8 k = load_block8(p);
        const __m256i chars = k.chars, flags = k.flags;
        const __m256i big = _mm256_or_si256(_mm256_and_si256(chars, _mm256_set1_epi32(static_cast<int>(kCharMask & ~0x7Fu))),
                                            _mm256_and_si256(flags, halves_mask));
        if (!_mm256_testz_si256(big, big)) break;
        block_runs(s, k.fg, k.bg, flags, live, at + i);
        // Without the extra id's high bits, which the characters share.
        const __m256i low = _mm256_and_si256(chars, _mm256_set1_epi32(0x7F));
        const __m256i words = _mm256_packs_epi32(low, low);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(units + at + i),
                         _mm_unpacklo_epi8(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)));
        put_ids8(s.x, chars, flags, at + i, live);
        if (clear) blank8(clear + 16 * std::size_t{i});
        i += 8;
    }
    if (clear) s.cleared = i;
    if (stale) s.t = attrs_of_pair(s.t.pair);
    return i;
}

// Eight cells from i on as 4-byte units; those from the `live` ones on
// are the row's default blanks.
template <bool Skip = false>
__attribute__((target("avx2"), always_inline)) inline bool wide_block(Put8& s, const unsigned char* in,
                                                                     std::uint32_t i, unsigned live,
                                                                     std::uint8_t* units, std::uint32_t at) {
    const __m256i halves_mask = _mm256_set1_epi32(3 << (kHalvesShift - 32));
    const __m256i char_mask = _mm256_set1_epi32(static_cast<int>(kCharMask));
    // The field vectors hold cells 0 2 4 6 1 3 5 7; this puts them in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // What of two cells are attributes.
    constexpr int kAttrFlags = static_cast<int>(kBackAttrs >> 32);
    const __m256i attrs = _mm256_setr_epi32(0, -1, -1, kAttrFlags, 0, -1, -1, kAttrFlags);
    const unsigned char* p = in + 16 * std::size_t{i};
    const Block8 k = load_block8(p);
    const __m256i a = k.a, b = k.b, c = k.c, d = k.d, chars = k.chars, flags = k.flags;
    // Mostly all eight are in the attributes in force: that is seen on the
    // cells as they are.
    const __m256i pair = s.t.pair;
    const __m256i other = _mm256_or_si256(_mm256_or_si256(_mm256_xor_si256(a, pair), _mm256_xor_si256(b, pair)),
                                          _mm256_or_si256(_mm256_xor_si256(c, pair), _mm256_xor_si256(d, pair)));
    if (!_mm256_testz_si256(other, attrs)) block_runs(s, k.fg, k.bg, flags, live, at + i);
    const __m256i halves = _mm256_and_si256(flags, halves_mask);
    s.seen = _mm256_or_si256(s.seen, halves);
    const __m256i u = _mm256_or_si256(_mm256_and_si256(chars, char_mask),
                                      _mm256_slli_epi32(halves, Cell::kCharBits - (kHalvesShift - 32)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(units + 4 * std::size_t{at + i}), _mm256_permutevar8x32_epi32(u, order));
    return put_ids8<Skip>(s.x, chars, flags, at + i, live);
}

// Blocks of eight cells from i on as 4-byte units; returns where it
// stopped. Only the last one has cells past n.
__attribute__((target("avx2"), always_inline)) inline std::uint32_t wide8(Put8& s, const unsigned char* in,
                                                                         std::uint32_t i, std::uint32_t n,
                                                                         std::uint32_t avail, std::uint8_t* units,
                                                                         std::uint32_t at, bool dense) {
    const std::uint32_t full = std::min(n, avail);
    // Blocks without extra ids skip them until one has some (text with few
    // marks); from there on all go without a branch.
    while (!dense && i + 8 <= full) {
        const bool ids = wide_block<true>(s, in, i, 0xFFu, units, at);
        i += 8;
        if (ids) break;
    }
    for (; i + 8 <= full; i += 8) wide_block(s, in, i, 0xFFu, units, at);
    if (i < n && i + 8 <= avail) {
        wide_block(s, in, i, (1u << (n - i)) - 1, units, at);
        i += 8;
    }
    return i;
}

// Bytes [0, c) at u as 4-byte units, in place; c is a multiple of 8.
__attribute__((target("avx2"), always_inline)) inline void widen8(std::uint8_t* u, std::uint32_t c) {
    // From the end: eight units land at or after their own bytes, past
    // every byte still to be read.
    while (c >= 8) {
        c -= 8;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + 4 * std::size_t{c}),
                            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + c))));
    }
}

// Eight cells at a time where the processor has 256-bit integer vectors
// (Narrow: while they fit in a byte; a line written from its start whose
// room allows then goes on in 4-byte units, wr.widened). Returns where it
// stopped; the caller writes the rest.
// Past n, up to avail, the row holds default blanks: a block may take them
// in, as long as only its first n - i cells count.
template <bool Narrow>
__attribute__((target("avx2"))) std::uint32_t put8(Writer& wr, const Cell* cells, std::uint32_t i, std::uint32_t n,
                                                   std::uint32_t avail, std::uint8_t* units, std::uint32_t at) {
    const auto* in = reinterpret_cast<const unsigned char*>(cells);
    Put8 s{attrs8(wr.front, wr.back), _mm256_setzero_si256(), wr.runs + wr.new_runs, wr.extras + wr.kept};
    bool wide = !Narrow;
    if constexpr (Narrow) {
        // A line written from its start, where it has room, takes four
        // bytes a cell from its start when a cell needs more than one.
        const bool may_widen = at == 0 && wr.room >= 4 * std::size_t{n} + kUnitSlack;
        if (i == wr.cleared) s.clear = wr.clear;
        i = narrow8(s, in, i, n, avail, units, at, may_widen, wr.not_plain);
        if (s.clear) wr.cleared = s.cleared;
        if (may_widen && i < n && i + 8 <= avail) {
            widen8(units, i);
            wr.widened = wide = true;
        }
    }
    // Marks among the cells written as bytes make more of them likely.
    if (wide) i = wide8(s, in, i, n, avail, units, at, s.x != wr.extras + wr.kept);
    wr.front = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_cvtsi256_si32(s.t.fg))) << 32;
    wr.back = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(s.t.bg)) |
              static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_cvtsi256_si32(s.t.flags))) << 32;
    wr.new_runs = static_cast<std::uint32_t>(s.runs - wr.runs);
    wr.kept = static_cast<std::uint32_t>(s.x - wr.extras);
    if (wide) {
        const __m256i wide_chars = _mm256_and_si256(s.seen, _mm256_set1_epi32(Cell::WIDE_CHAR));
        wr.wide |= !_mm256_testz_si256(wide_chars, wide_chars);
    }
    return std::min(i, n);
}

// The blocks of plain text in the default attributes a row starts with, as
// bytes at out (blanked at `clear` when given); returns where they end.
__attribute__((target("avx2"))) std::uint32_t plain_prefix8(const Cell* row, std::uint32_t n, std::uint32_t avail,
                                                            std::uint8_t* out, Cell* clear) {
    const auto* in = reinterpret_cast<const unsigned char*>(row);
    const __m256i pair = attrs8(PackedAttrs{}.front, PackedAttrs{}.back).pair;
    if (clear) return put_plain8<true, true>(in, 0, n, avail, pair, out, reinterpret_cast<unsigned char*>(clear));
    return put_plain8<false, true>(in, 0, n, avail, pair, out);
}

#endif

// Room for a run and an extra for each of n cells being written.
[[gnu::always_inline]] inline void writer_room(History& h, Writer& wr, std::uint32_t n) {
    if (h.scratch.size() < std::size_t{n} + kExtraSlack) {
        h.scratch.resize(std::max<std::size_t>(std::size_t{n} + kExtraSlack, 256));
        h.scratch_runs.resize(h.scratch.size());
    }
    wr.runs = h.scratch_runs.data();
    wr.new_runs = 0;
    wr.extras = h.scratch.data();
    wr.kept = 0;
}

// What the writer made joins the open line's runs and extras.
[[gnu::always_inline]] inline void writer_keep(History& h, const Writer& wr) {
    for (std::uint32_t k = 0; k < wr.new_runs; ++k) h.open_runs.push_back(run_of(wr.runs[k]));
    if (wr.kept) h.open_extras.insert(h.open_extras.end(), wr.extras, wr.extras + wr.kept);
}

// Writes cells [0, n) of `cells` at the open line's end (cells up to
// `avail` may be read); the first `first` of them are there already, as
// bytes. Their runs and extras stay in the writer, which
// has room for them, unless `keep`: then they join the open line's.
void write_cells(History& h, HistoryLine& line, const Cell* cells, std::uint32_t n, std::uint32_t avail, Writer& wr,
                 bool keep, std::uint32_t first = 0) {
    // A line that starts with a cell that needs more than a byte (text in
    // most other scripts) takes 4-byte units from the start.
    if (line.len == 0 && (cells[0].ch >= 0x80 || (cells[0].flags & (Cell::WIDE_CHAR | Cell::WIDE_CHAR_SPACER))))
        line.unit = 4;
    reserve_bytes(h, line, (std::size_t{line.len} + n) * line.unit + kUnitSlack);
    std::uint32_t i = first;
    std::uint32_t at = line.len;
    if (line.unit == 1) {
#if defined(TERM_HAVE_AVX2)
        if (cpu_has_avx2()) {
            // The line ends its chunk's bytes now.
            wr.room = line.chunk->cap - static_cast<std::uint32_t>(line.bytes - line.chunk->bytes.get());
            i = put8<true>(wr, cells, i, n, avail, line.bytes, at);
            if (wr.widened) line.unit = 4;
        }
        // It stops short of the row's end only at a cell that needs more
        // than a byte, somewhere in the eight from i, or at the last cells
        // before avail.
        if (line.unit == 1 && (!cpu_has_avx2() || (i < n && i + 8 > avail)))
#endif
            i = put_units<true>(wr, cells, i, n, avail, line.bytes, at);
        if (line.unit == 1) {
            line.len = at + i;
            set_size(line, line.len);
            if (i < n) {
                // A cell that needs more than a byte: all take 4 from now on.
                // A move drops the cells before the line's live start, which
                // renumbers the open line's runs and extras: what was written
                // joins them first.
                if (keep && line.off != 0) {
                    writer_keep(h, wr);
                    writer_room(h, wr, n - i);
                }
                widen(h, line, n - i);
                at = line.len - i;
            }
        }
    }
    if (i < n) {
#if defined(TERM_HAVE_AVX2)
        if (cpu_has_avx2()) i = put8<false>(wr, cells, i, n, avail, line.bytes, at);
#endif
        put_units<false>(wr, cells, i, n, avail, line.bytes, at);
    }
    if (line.unit == 4) {
        line.len = at + n;
        set_size(line, line.len * 4);
    }
    if (keep) writer_keep(h, wr);
    line.has_wide |= wr.wide;
}

// Appends cells [0, n) of `cells` to the open line.
void put_cells(History& h, HistoryLine& line, const Cell* cells, std::uint32_t n, std::uint32_t avail) {
    if (n == 0) return;
    const PackedAttrs end = open_end_attrs(h);
    Writer wr{end.front, end.back};
    writer_room(h, wr, n);
    write_cells(h, line, cells, n, avail, wr, true);
}

// Appends cells [0, n) of row to the open line; `first` replaces row[0]
// when given. Cells up to `avail` may be read.
void append_cells(History& h, HistoryLine& line, const Cell* row, std::uint32_t n, std::uint32_t avail,
                  const Cell* first) {
    if (n == 0) return;
    if (first) {
        put_cells(h, line, first, 1, 1);
        ++row;
        --n;
        --avail;
    }
    put_cells(h, line, row, n, avail);
}
void put_run(std::uint8_t* out, const HistoryRunOut& r) {
    static_assert(sizeof(HistoryRunOut) == 16 && kRunBytes == 14 && offsetof(HistoryRunOut, flags) == 12);
    std::memcpy(out, &r, sizeof r);  // the last two bytes are written over, or slack
}

// Runs and extras go after the open line's units: it is closed.
template <class Run>
void seal_with(History& h, HistoryLine& line, const Run* runs, std::size_t run_count, const HistoryExtra* extras,
               std::size_t extra_count) {
    const auto run_bytes = static_cast<std::uint32_t>(run_count * kRunBytes);
    const auto extra_bytes = static_cast<std::uint32_t>(extra_count * kExtraBytes);
    if (run_bytes + extra_bytes == 0) return;
    reserve_bytes(h, line, std::size_t{units_size(line)} + run_bytes + extra_bytes + kUnitSlack);
    std::uint8_t* out = line.bytes + units_size(line);
    for (std::size_t k = 0; k < run_count; ++k, out += kRunBytes) put_run(out, runs[k]);
    // An extra is stored as it is kept: its cell, then its id.
    static_assert(sizeof(HistoryExtra) == kExtraBytes && offsetof(HistoryExtra, id) == 4);
    if (extra_count) std::memcpy(out, static_cast<const void*>(extras), extra_bytes);
    line.runs = run_bytes;
    line.extras = extra_bytes;
    set_size(line, units_size(line) + run_bytes + extra_bytes);
}

// The open line's runs and extras go after its units: it is closed.
void seal(History& h, HistoryLine& line) {
    // Room first: a move takes only the live cells, and the runs and
    // extras of the cells before them go, so their counts are read after.
    reserve_bytes(h, line,
                  std::size_t{units_size(line)} + h.open_runs.size() * kRunBytes +
                      h.open_extras.size() * kExtraBytes + kUnitSlack);
    seal_with(h, line, h.open_runs.data(), h.open_runs.size(), h.open_extras.data(), h.open_extras.size());
    h.open_runs.clear();
    h.open_extras.clear();
}

// The newest line, closed, is open again: its runs and extras are set
// aside, where rows can join them.
void unseal(History& h, HistoryLine& line) {
    h.open_runs.clear();
    h.open_extras.clear();
    for (const std::uint8_t* p = runs_of(line); p < runs_of(line) + line.runs; p += kRunBytes)
        h.open_runs.push_back(HistoryRun{load_u32(p), run_attrs(p)});
    for (const std::uint8_t* p = extras_of(line); p < extras_of(line) + line.extras; p += kExtraBytes)
        h.open_extras.push_back(HistoryExtra{load_u32(p), load_u32(p + 4)});
    line.runs = 0;
    line.extras = 0;
    set_size(line, units_size(line));
}

// ---- lines ----------------------------------------------------------------

// One past the last cell that counts for the rows: an open line's cells
// all do; a closed one ends at its text.
std::uint32_t rows_end(const HistoryLine& line) { return line.open ? line.len : std::max(line.off, line.text); }

// Brings `rows` (and, for long lines with wide characters, the row starts)
// in line with the cells after cells were added or cut at the end. Row
// starts are found again only from the last one: earlier rows do not change.
void count_rows(HistoryLine& line, int width) {
    const std::uint32_t end = rows_end(line);
    const std::uint32_t live = end - line.off;
    const auto w = static_cast<std::uint32_t>(width);
    if (!line.has_wide || live <= w) {
        line.rows = live == 0 ? 1 : static_cast<std::uint32_t>((std::uint64_t{live} + w - 1) / w);
        if (line.index) line.index->starts.clear();
        return;
    }
    if (line.index && !line.index->starts.empty()) {
        std::vector<std::uint32_t>& starts = line.index->starts;
        if (starts.front() != line.off) starts.assign(1, line.off);
        while (starts.size() > 1 && starts.back() >= end) starts.pop_back();
        for (std::uint32_t at = row_end(line, starts.back(), width); at < end; at = row_end(line, at, width))
            starts.push_back(at);
        line.rows = static_cast<std::uint32_t>(starts.size());
        return;
    }
    std::uint32_t rows = 1;
    for (std::uint32_t at = row_end(line, line.off, width); at < end; at = row_end(line, at, width)) ++rows;
    line.rows = rows;
    if (rows >= kStartsRows) {
        if (!line.index) line.index = std::make_unique<LineIndex>();
        std::vector<std::uint32_t>& starts = line.index->starts;
        starts.assign(1, line.off);
        for (std::uint32_t at = row_end(line, line.off, width); at < end; at = row_end(line, at, width))
            starts.push_back(at);
    }
}

void renumber(History& h) {
    std::uint64_t start = h.lines.empty() ? 0 : h.lines.front().start;
    h.rows = 0;
    for (HistoryLine& line : h.lines) {
        line.start = start;
        start += line.rows;
        h.rows += line.rows;
    }
}

// The half of a wide character whose other half is not beside it any more
// (at width 1 the two sit on different rows, and an edit or a separation
// took one of them) becomes a blank.
void blank_wide_half(Cell& c) {
    if (c.flags & Cell::WIDE_CHAR) c.ch = 0;
    c.flags &= ~Cell::WIDE_CHAR & ~Cell::WIDE_CHAR_SPACER;
}

// The open line is closed: its trailing default blanks are not kept, its
// text end is found (`text`: already known when not kNone), a wide
// character at its end gets back the spacer that was on the next row (at
// width 1), and its runs and extras go after its units.
void close_line(History& h, HistoryLine& line, std::uint32_t text, const Cell* known_last = nullptr) {
    if (text == kNone) {
        known_last = nullptr;
        std::uint32_t len = line.len;
        while (len > line.off && is_default_blank(cell_at(h, line, len - 1))) --len;
        cut_open(h, line, len);
        text = len;
        while (text > line.off) {
            const Cell c = cell_at(h, line, text - 1);
            if (!is_erased(c) && !is_default_blank(c)) break;
            --text;
        }
    }
    line.text = text;
    if (line.len > line.off) {
        const Cell last = known_last ? *known_last : cell_at(h, line, line.len - 1);
        if (last.flags & Cell::WIDE_CHAR) {
            const Cell spacer = wide_spacer_for(last);
            append_cells(h, line, &spacer, 1, 1, nullptr);
            line.text = line.len;  // a spacer counts as text, as its character does
        }
    }
    seal(h, line);
    line.open = false;
}

// Cells [0, n) of a row that left the screen become default blanks.
void clear_cells(Cell* row, std::uint32_t n) { fill_cells(row, static_cast<int>(n), Cell{}); }

// Cells [plain, count) of a row that is a line of its own go through the
// writer, and the line closes; its first `plain` cells are in place as
// bytes. With `clear` the cells taken from `cleared` on are blanked; returns
// how far they are.
std::uint32_t write_whole_line(History& h, HistoryLine& line, const Cell* row, std::uint32_t count,
                               std::uint32_t plain, Cell* clear, std::uint32_t cleared, bool not_plain) {
    Writer wr{PackedAttrs{}.front, PackedAttrs{}.back};
    writer_room(h, wr, count);
    wr.clear = reinterpret_cast<unsigned char*>(clear);
    wr.cleared = cleared;
    wr.not_plain = not_plain;
    line.open = true;  // while its cells are written
    write_cells(h, line, row, count, static_cast<std::uint32_t>(h.width), wr, false, plain);
    seal_with(h, line, wr.runs, wr.new_runs, wr.extras, wr.kept);
    line.open = false;
    return wr.cleared;
}

// A character below 128 in the default attributes, without an extra id.
inline bool is_plain_default(const Cell& c) {
    const PackedAttrs plain;
    const auto* p = reinterpret_cast<const unsigned char*>(&c);
    return (((load_word(p) & ~std::uint64_t{0x7F}) ^ plain.front) | (load_word(p + 8) ^ plain.back)) == 0;
}

// A row that is a whole line of its own, the common case, closed as it is
// written: one row, its text known from the row. Not for a row that ends
// in a wide character (its spacer went to the next row, at width 1). With
// `clear` (the row's own memory) its cells [0, used) are left default
// blanks.
bool push_whole_line(History& h, const Cell* row, std::uint32_t used, Cell* clear) {
    const std::uint32_t count = trimmed_length(row, used);
    if (count > 0 && (row[count - 1].flags & Cell::WIDE_CHAR)) return false;
    const std::uint64_t start = h.lines.empty() ? 0 : h.lines.back().start + h.lines.back().rows;
    h.open_runs.clear();
    h.open_extras.clear();
    HistoryLine& line = h.lines.emplace_back();
    line.start = start;
    std::uint32_t cleared = 0;
    if (count > 0) {
        // Read before writing: the cells may be blanked as they are read.
        line.text = text_end(row, 0, count);
        std::uint32_t plain = 0;
        bool tried = false;
#if defined(TERM_HAVE_AVX2)
        // Its first cells and its last one tell cheaply whether it can be.
        if (cpu_has_avx2() && is_plain_default(row[0]) && is_plain_default(row[std::min(count, 8u) - 1]) &&
            is_plain_default(row[count - 1])) {
            tried = true;
            // Plain text in the default attributes, the commonest line, is
            // its bytes and nothing else: no writer needed. The room is what
            // write_cells asks for, so bytes written here stay in place when
            // it goes on from where they end.
            reserve_bytes(h, line, std::size_t{count} + kUnitSlack);
            plain = plain_prefix8(row, count, static_cast<std::uint32_t>(h.width), line.bytes, clear);
            if (clear) cleared = plain;
            if (plain >= count) {
                line.len = count;
                set_size(line, count);
            }
        }
#endif
        if (plain < count) cleared = write_whole_line(h, line, row, count, plain, clear, cleared, tried);
    }
    if (clear && cleared < used) clear_cells(clear + cleared, used - cleared);
    ++h.rows;
    return true;
}

// Appends a row; with Clear, cells [0, used) of it are left default blanks
// (the row is `clear`, the same memory as `row`).
template <bool Clear>
void push_row(History& h, const Cell* row, int used, bool wraps, Cell* clear) {
    const int width = h.width;
    const auto w = static_cast<std::uint32_t>(width);
    const auto u = static_cast<std::uint32_t>(std::clamp(used, 0, width));
    const bool joins = !h.lines.empty() && h.lines.back().open;
    if (!joins && !wraps && !(row[0].flags & Cell::WIDE_CHAR_SPACER) && push_whole_line(h, row, u, Clear ? clear : nullptr))
        return;
    if (!joins) {
        h.open_runs.clear();
        h.open_extras.clear();
        const std::uint64_t start = h.lines.empty() ? 0 : h.lines.back().start + h.lines.back().rows;
        HistoryLine& fresh = h.lines.emplace_back();
        fresh.start = start;
        fresh.open = true;  // while its cells are written
    }
    HistoryLine& line = h.lines.back();
    Cell first;
    bool replace = false;
    if (joins && line.len > line.off) {
        // A wide character that did not fit left a padding blank before it.
        Cell last = cell_at(h, line, line.len - 1);
        if ((row[0].flags & Cell::WIDE_CHAR) && is_wrap_padding(last)) {
            cut_open(h, line, line.len - 1);
            if (line.len > line.off) last = cell_at(h, line, line.len - 1);
            else last = Cell{};
        }
        // The two halves of a wide character split between rows must still meet.
        const bool after_wide = line.len > line.off && (last.flags & Cell::WIDE_CHAR);
        const bool spacer = (row[0].flags & Cell::WIDE_CHAR_SPACER) != 0;
        if (after_wide && !spacer) {
            blank_wide_half(last);
            cut_open(h, line, line.len - 1);
            append_cells(h, line, &last, 1, 1, nullptr);
        }
        replace = !after_wide && spacer;
    } else {
        replace = (row[0].flags & Cell::WIDE_CHAR_SPACER) != 0;
    }
    if (replace) {
        first = row[0];
        blank_wide_half(first);
    }
    // A row that ends its line is stored without its trailing default
    // blanks; where its text ends is read before the row is cleared.
    std::uint32_t count = w;
    std::uint32_t text = kNone;
    Cell last;
    if (!wraps) {
        count = trimmed_length(row, u);
        if (count == 1 && replace && is_default_blank(first)) count = 0;
        if (count > 0) {
            std::uint32_t t = text_end(row, 0, count);
            if (t == 1 && replace && (is_erased(first) || is_default_blank(first))) t = 0;
            if (t > 0) text = t;
            last = count == 1 && replace ? first : row[count - 1];
        }
    }
    append_cells(h, line, row, count, w, replace ? &first : nullptr);
    if constexpr (Clear) clear_cells(clear, u);
    // From the row's first cell, which a move while it was written may
    // have renumbered.
    if (text != kNone) text += line.len - count;
    if (!wraps) close_line(h, line, text, &last);
    // Trimming may leave the line with fewer rows than before.
    if (joins) h.rows -= line.rows;
    count_rows(line, width);
    h.rows += line.rows;
}

}  // namespace

std::uint32_t wrap_row_end(const Cell* cells, std::uint32_t from, std::uint32_t len, int width) {
    std::uint32_t end = std::min<std::uint32_t>(len, from + static_cast<std::uint32_t>(width));
    if (end < len && end - from >= 2 && (cells[end - 1].flags & Cell::WIDE_CHAR)) --end;
    return end;
}

void history_push_row(History& h, const Cell* row, int used, bool wraps) {
    push_row<false>(h, row, used, wraps, nullptr);
}

void history_move_row(History& h, Cell* row, int used, bool wraps) { push_row<true>(h, row, used, wraps, row); }

#if defined(TERM_HAVE_AVX2)
namespace {

// Cells [0, n) back as they were before the plain path blanked them: plain
// cells are their characters in the default attributes.
void restore_plain(Cell* row, const std::uint8_t* bytes, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        row[i] = Cell{};
        row[i].ch = bytes[i];
    }
}

// One past the last of bytes [0, n) that is not a blank: plain cells hold
// no other kind of blank, so a plain line's text ends there too.
std::uint32_t plain_end(const std::uint8_t* bytes, std::uint32_t n) {
    while (n > 0 && (bytes[n - 1] | 0x20) == 0x20) --n;
    return n;
}

// A new closed line of one row, whose cells [0, count) are plain and
// stored as bytes at the newest chunk's end.
[[gnu::always_inline]] inline HistoryLine& new_plain_line(History& h, std::uint8_t* bytes, std::uint32_t count) {
    const std::uint64_t start = h.lines.empty() ? 0 : h.lines.back().start + h.lines.back().rows;
    h.open_runs.clear();
    h.open_extras.clear();
    HistoryLine& line = h.lines.emplace_back();
    line.start = start;
    line.text = count;
    if (count > 0) {
        HistoryChunk& c = h.chunks.back();
        line.bytes = bytes;
        line.chunk = &c;
        line.len = count;
        line.size = count;
        c.used += count;
        ++c.lines;
    }
    return line;
}

// A row whose first `plain` cells were taken as bytes at the newest
// chunk's end and blanked, and whose other cells are not all plain: the
// rest goes through the writer from there, as push_whole_line does. Where
// the line ends is read from the cells after the prefix, or from its bytes
// when those cells hold nothing. Returns false, with the row as it was, for
// a row that is not a whole line.
bool finish_mixed_row(History& h, Cell* row, std::uint32_t u, std::uint8_t* bytes, std::uint32_t plain) {
    std::uint32_t count = plain + trimmed_length(row + plain, u - plain);
    std::uint32_t text = count;
    if (count == plain) {
        count = text = plain_end(bytes, plain);
    } else {
        if (row[count - 1].flags & Cell::WIDE_CHAR) {
            restore_plain(row, bytes, plain);
            return false;
        }
        text = text_end(row, plain, count);
        if (text == plain) text = plain_end(bytes, plain);
    }
    if (count <= plain) {
        new_plain_line(h, bytes, count);
        clear_cells(row + plain, u - plain);
        ++h.rows;
        return true;
    }
    HistoryLine& line = new_plain_line(h, bytes, 0);
    line.text = text;
    // The room was there for the whole row: the bytes stay where they are.
    reserve_bytes(h, line, std::size_t{count} + kUnitSlack);
    const std::uint32_t cleared = write_whole_line(h, line, row, count, plain, row, plain, true);
    if (cleared < u) clear_cells(row + cleared, u - cleared);
    ++h.rows;
    return true;
}

}  // namespace
#endif

bool history_move_plain_row(History& h, Cell* row, int used, bool wraps) {
#if defined(TERM_HAVE_AVX2)
    // The row ends its line, the newest line is closed and the row's bytes
    // fit at the newest chunk's end.
    const auto u = static_cast<std::uint32_t>(used);
    if (wraps || used <= 0 || used > h.width || h.chunks.empty() || !cpu_has_avx2()) return false;
    if (!is_plain_default(row[0])) return false;
    if (!h.lines.empty() && h.lines.back().open) return false;
    HistoryChunk& c = h.chunks.back();
    if (c.cap - c.used < u + kUnitSlack) return false;
    std::uint8_t* bytes = c.bytes.get() + c.used;
    const std::uint32_t plain = plain_prefix8(row, u, static_cast<std::uint32_t>(h.width), bytes, row);
    if (plain < u) return finish_mixed_row(h, row, u, bytes, plain);
    new_plain_line(h, bytes, plain_end(bytes, u));
    ++h.rows;
    return true;
#else
    (void)h;
    (void)row;
    (void)used;
    (void)wraps;
    return false;
#endif
}

void history_drop_front_row(History& h) {
    if (h.lines.empty()) return;
    HistoryLine& line = h.lines.front();
    if (line.rows <= 1) {
        h.rows -= line.rows;
        if (h.lines.size() == 1 && line.open) {
            h.open_runs.clear();
            h.open_extras.clear();
        }
        release_bytes(h, line);
        h.lines.pop_front();
        return;
    }
    line.off = row_begin(line, 1, h.width);
    if (line.index && !line.index->starts.empty()) line.index->starts.erase(line.index->starts.begin());
    --line.rows;
    ++line.start;
    --h.rows;
}

bool history_pop_row(History& h, Cell* out) {
    const int width = h.width;
    std::fill(out, out + width, Cell{});
    if (h.lines.empty()) return false;
    HistoryLine& line = h.lines.back();
    const bool wraps = line.open;
    const std::uint32_t b = row_begin(line, line.rows - 1, width);
    // A closed line's last row may hold more erased cells than fit.
    read_cells(h, line, b, row_end(line, b, width) - b, out);
    if (line.rows <= 1) {
        h.rows -= line.rows;
        if (line.open) {
            h.open_runs.clear();
            h.open_extras.clear();
        }
        release_bytes(h, line);
        h.lines.pop_back();
        return wraps;
    }
    // The row above ended one early when the wide character that starts
    // this one did not fit there. It keeps the blank the screen shows at its
    // end as a cell, so that the row that joins it again starts where this
    // one did, whatever is written over it meanwhile.
    const bool short_above = (unit_at(line, b) & kUnitWide) && b - row_begin(line, line.rows - 2, width) + 1 ==
                                                                   static_cast<std::uint32_t>(width);
    if (!line.open) unseal(h, line);
    line.open = true;
    cut_open(h, line, b);
    if (short_above) {
        const Cell padding{};
        append_cells(h, line, &padding, 1, 1, nullptr);
    }
    if (line.index && !line.index->starts.empty()) line.index->starts.pop_back();
    --line.rows;
    --h.rows;
    return wraps;
}

void history_close_open(History& h) {
    if (h.lines.empty() || !h.lines.back().open) return;
    HistoryLine& line = h.lines.back();
    close_line(h, line, kNone);
    h.rows -= line.rows;
    count_rows(line, h.width);
    h.rows += line.rows;
}

bool history_row(const History& h, std::uint64_t r, Cell* out, int cols) {
    cols = std::max(cols, 0);
    if (h.lines.empty() || r >= h.rows) {
        fill_cells(out, cols, Cell{});
        return false;
    }
    const std::uint64_t abs = h.lines.front().start + r;
    // Rows are mostly read in order (painting, selection): the line of the
    // last row read, or the next one, is tried before a search.
    std::size_t at = h.last_read < h.lines.size() ? h.last_read : 0;
    auto holds = [&](std::size_t i) {
        const HistoryLine& l = h.lines[i];
        return l.start <= abs && abs - l.start < l.rows;
    };
    if (!holds(at)) {
        if (at + 1 < h.lines.size() && holds(at + 1)) {
            ++at;
        } else {
            // The last line that starts at or before it.
            std::size_t lo = 0;
            std::size_t hi = h.lines.size();
            while (hi - lo > 1) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (h.lines[mid].start <= abs) lo = mid;
                else hi = mid;
            }
            at = lo;
        }
    }
    h.last_read = at;
    const HistoryLine& line = h.lines[at];
    const auto k = static_cast<std::uint32_t>(abs - line.start);
    const std::uint32_t b = row_begin(line, k, h.width);
    const std::uint32_t n = std::min<std::uint32_t>(row_end(line, b, h.width) - b, static_cast<std::uint32_t>(cols));
    read_cells(h, line, b, n, out);
    fill_cells(out + n, cols - static_cast<int>(n), Cell{});
    return k + 1 < line.rows || line.open;
}

void history_rewrap(History& h, int width) {
    if (width == h.width) return;
    h.width = width;
    for (HistoryLine& line : h.lines) {
        if (line.index) line.index->starts.clear();
        count_rows(line, width);
    }
    renumber(h);
}

void history_clear(History& h) {
    h.lines.clear();
    h.chunks.clear();
    h.chunk_bytes = 0;
    h.rows = 0;
    h.open_runs.clear();
    h.open_extras.clear();
}

std::size_t history_bytes(const History& h) {
    std::size_t bytes = sizeof(History) + h.lines.capacity() * sizeof(HistoryLine) +
                        h.open_runs.capacity() * sizeof(HistoryRun) + h.open_extras.capacity() * sizeof(HistoryExtra);
    for (const HistoryChunk& c : h.chunks) bytes += sizeof(HistoryChunk) + c.cap;
    for (const HistoryLine& line : h.lines) {
        if (!line.index) continue;
        bytes += sizeof(LineIndex) + line.index->starts.capacity() * sizeof(std::uint32_t);
    }
    return bytes;
}

std::size_t history_for_each_extra(const History& h, void (*f)(void*, std::uint32_t), void* context) {
    std::size_t seen = 0;
    for (const HistoryExtra& e : h.open_extras) f(context, e.id);
    seen += h.open_extras.size();
    for (const HistoryLine& line : h.lines) {
        if (line.extras == 0) continue;
        for (const std::uint8_t* p = extras_of(line); p < extras_of(line) + line.extras; p += kExtraBytes) {
            f(context, load_u32(p + 4));
            ++seen;
        }
    }
    return seen;
}

}  // namespace term
