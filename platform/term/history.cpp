#include "term/history.h"

#include "term/grid.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace term {

namespace {

// A line with wide characters keeps its row starts from this many rows on.
constexpr std::uint32_t kStartsRows = 8;
constexpr std::uint32_t kFirstChunkBytes = 4096;
constexpr std::uint32_t kMaxChunkBytes = 256 * 1024;
constexpr std::uint16_t kHalves = Cell::WIDE_CHAR | Cell::WIDE_CHAR_SPACER;

// A cell as two words: the character and the high extra bits, then the
// foreground; then the background, the flags and the low extra bits.
static_assert(sizeof(Cell) == 16 && offsetof(Cell, fg) == 4 && offsetof(Cell, bg) == 8 &&
              offsetof(Cell, flags) == 12 && std::endian::native == std::endian::little);
constexpr std::uint64_t kCharMask = (std::uint64_t{1} << Cell::kCharBits) - 1;
constexpr int kHalvesShift = 32 + std::countr_zero(static_cast<unsigned>(Cell::WIDE_CHAR));
static_assert(Cell::WIDE_CHAR_SPACER == Cell::WIDE_CHAR << 1);
constexpr std::uint64_t kHalvesBits = std::uint64_t{3} << kHalvesShift;
// The parts of the two words that are attributes, and those that are the
// extra id.
constexpr std::uint64_t kFrontAttrs = ~std::uint64_t{0} << 32;
constexpr std::uint64_t kBackAttrs = ((std::uint64_t{1} << 48) - 1) & ~kHalvesBits;
constexpr std::uint64_t kFrontExtra = 0xFFFFFFFFull & ~kCharMask;
constexpr std::uint64_t kBackExtra = ~std::uint64_t{0} << 48;
// A 4-byte unit: the character, then the wide halves.
constexpr std::uint32_t kUnitWide = 1u << Cell::kCharBits;
constexpr std::uint32_t kUnitSpacer = 2u << Cell::kCharBits;

std::uint64_t load_word(const unsigned char* p) {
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

void store_blank(unsigned char* p) {
    static constexpr Cell kBlank{};
    std::memcpy(p, &kBlank, sizeof(Cell));
}

std::uint32_t unit_of(std::uint64_t w0, std::uint64_t w1) {
    return static_cast<std::uint32_t>((w0 & kCharMask) | ((w1 >> kHalvesShift) & 3) << Cell::kCharBits);
}

std::uint32_t extra_of(std::uint64_t w0, std::uint64_t w1) {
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
void release_bytes(History& h, HistoryLine& line) {
    if (!line.chunk) return;
    HistoryChunk& c = *line.chunk;
    if (at_chunk_tail(c, line)) c.used = static_cast<std::uint32_t>(line.bytes - c.bytes.get());
    --c.lines;
    line.chunk = nullptr;
    line.bytes = nullptr;
    line.size = 0;
    drop_empty_chunks(h);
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
void reserve_bytes(History& h, HistoryLine& line, std::size_t need) {
    if (line.chunk) {
        const HistoryChunk& c = *line.chunk;
        const std::size_t at = static_cast<std::size_t>(line.bytes - c.bytes.get());
        if (at_chunk_tail(c, line) && c.cap - at >= need) return;
    } else {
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
    reserve_bytes(h, line, (std::size_t{line.len} + more) * 4);
    std::uint8_t* u = line.bytes;
    for (std::uint32_t c = line.len; c-- > line.off;) store_u32(u + 4 * std::size_t{c}, u[c]);
    line.unit = 4;
    set_size(line, line.len * 4);
}

// Writes cells into the open line: units at its end, runs and extras into
// the open lists. `front`, `back`: the attributes in force. Extras go into
// room made for one per cell: every cell writes one, and only one with an
// id moves on past it, as marks come in no order a branch could guess.
struct Writer {
    std::uint64_t front;
    std::uint64_t back;
    HistoryRun* runs = nullptr;      // room for the cells being written
    std::uint32_t new_runs = 0;      // runs written there
    HistoryExtra* extras = nullptr;  // room for the cells being written
    std::uint32_t kept = 0;          // extras kept there
    bool wide = false;

    // A cell whose attributes differ from those before.
    void change(std::uint32_t c, std::uint64_t w0, std::uint64_t w1) {
        front = w0 & kFrontAttrs;
        back = w1 & kBackAttrs;
        runs[new_runs++] = HistoryRun{c, {front, back}};
    }
};

// Blocks of cells that share the attributes in force, the common case, go
// together: kNarrowBlock such cells of characters below 128 without extra
// ids become as many bytes, kWideBlock others (extra ids or not) as many
// units.
struct ExtraOut {
    HistoryExtra* extras;
    std::uint32_t kept;
};

#if defined(__SSE2__)
constexpr std::uint32_t kNarrowBlock = 8;
constexpr std::uint32_t kWideBlock = 4;

bool all_zero(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF; }

// Four cells as four vectors of one field each: the characters with the
// high extra bits, foregrounds, backgrounds, flags with the low extra bits.
struct Fields {
    __m128i chars, fg, bg, flags;
};

Fields fields_of(const unsigned char* p) {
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

// What of the fields differs from attributes (front, back), but for the
// characters, the halves and the extra ids.
__m128i attrs_differ(const Fields& f, std::uint64_t front, std::uint64_t back) {
    const __m128i fg = _mm_set1_epi32(static_cast<int>(front >> 32));
    const __m128i bg = _mm_set1_epi32(static_cast<int>(back));
    const __m128i flags = _mm_set1_epi32(static_cast<int>(back >> 32));
    const __m128i mask = _mm_set1_epi32(static_cast<int>(kBackAttrs >> 32));
    return _mm_or_si128(_mm_or_si128(_mm_xor_si128(f.fg, fg), _mm_xor_si128(f.bg, bg)),
                        _mm_and_si128(_mm_xor_si128(f.flags, flags), mask));
}

bool has_extras(const Fields& f) {
    const __m128i hi = _mm_set1_epi32(static_cast<int>(kFrontExtra));
    const __m128i lo = _mm_set1_epi32(static_cast<int>(kBackExtra >> 32));
    return !all_zero(_mm_or_si128(_mm_and_si128(f.chars, hi), _mm_and_si128(f.flags, lo)));
}

// The extra ids of four cells from c on, written to ex.
[[gnu::always_inline]] inline void put_extras(const Fields& f, std::uint32_t c, ExtraOut& ex) {
    const __m128i ids = _mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(f.chars, Cell::kCharBits), 16),
                                     _mm_srli_epi32(f.flags, 16));
    const __m128i cells = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(c)), _mm_set_epi32(3, 2, 1, 0));
    const __m128i e01 = _mm_unpacklo_epi32(cells, ids);
    const __m128i e23 = _mm_unpackhi_epi32(cells, ids);
    const int none = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(ids, _mm_setzero_si128())));
    static_assert(sizeof(HistoryExtra) == 8);
    HistoryExtra* out = ex.extras + ex.kept;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), e01);
    out += (none & 1) == 0;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_srli_si128(e01, 8));
    out += (none & 2) == 0;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), e23);
    out += (none & 4) == 0;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_srli_si128(e23, 8));
    out += (none & 8) == 0;
    ex.kept = static_cast<std::uint32_t>(out - ex.extras);
}

template <bool Clear>
bool narrow_block(const unsigned char* p, std::uint64_t front, std::uint64_t back, std::uint8_t* out,
                  unsigned char* blanks) {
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
    if constexpr (Clear) {
        for (int k = 0; k < 8; ++k) store_blank(blanks + 16 * k);
    }
    return true;
}

template <bool Clear>
bool narrow_block4(const unsigned char* p, std::uint64_t front, std::uint64_t back, std::uint8_t* out,
                   unsigned char* blanks) {
    const __m128i t = _mm_set_epi64x(static_cast<long long>(back), static_cast<long long>(front));
    __m128i c[4];
    __m128i x = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
        c[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        x = _mm_or_si128(x, _mm_xor_si128(c[k], t));
    }
    if (!all_zero(_mm_and_si128(x, _mm_set_epi32(-1, -1, -1, ~0x7F)))) return false;
    const __m128i chars = _mm_unpacklo_epi64(_mm_unpacklo_epi32(c[0], c[1]), _mm_unpacklo_epi32(c[2], c[3]));
    const __m128i words = _mm_packs_epi32(chars, chars);
    store_u32(out, static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words))));
    if constexpr (Clear) {
        for (int k = 0; k < 4; ++k) store_blank(blanks + 16 * k);
    }
    return true;
}

template <bool Clear>
bool wide_block(const unsigned char* p, std::uint64_t front, std::uint64_t back, unsigned char* out,
                unsigned char* blanks, std::uint64_t& seen, ExtraOut& ex, std::uint32_t c0) {
    const Fields f = fields_of(p);
    if (!all_zero(attrs_differ(f, front, back))) return false;
    if (has_extras(f)) put_extras(f, c0, ex);
    const __m128i halves = _mm_and_si128(f.flags, _mm_set1_epi32(3 << (kHalvesShift - 32)));
    const __m128i units = _mm_or_si128(_mm_and_si128(f.chars, _mm_set1_epi32(static_cast<int>(kCharMask))),
                                       _mm_slli_epi32(halves, Cell::kCharBits - (kHalvesShift - 32)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), units);
    // The wide bit, moved to the top of its byte, which movemask reads.
    seen |= static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_slli_epi32(halves, 1)));
    if constexpr (Clear) {
        for (int k = 0; k < 4; ++k) store_blank(blanks + 16 * k);
    }
    return true;
}
#else
constexpr std::uint32_t kNarrowBlock = 4;
constexpr std::uint32_t kWideBlock = 1;

template <bool Clear>
bool narrow_block(const unsigned char* p, std::uint64_t front, std::uint64_t back, std::uint8_t* out,
                  unsigned char* blanks) {
    constexpr std::uint64_t kAscii = 0x7F;
    const std::uint64_t a = load_word(p) ^ front;
    const std::uint64_t b = load_word(p + 16) ^ front;
    const std::uint64_t c = load_word(p + 32) ^ front;
    const std::uint64_t d = load_word(p + 48) ^ front;
    const std::uint64_t diff = ((a | b | c | d) & ~kAscii) | (load_word(p + 8) ^ back) |
                               (load_word(p + 24) ^ back) | (load_word(p + 40) ^ back) |
                               (load_word(p + 56) ^ back);
    if (diff != 0) return false;
    // The characters are the low bytes, which the xor left alone.
    out[0] = static_cast<std::uint8_t>(a);
    out[1] = static_cast<std::uint8_t>(b);
    out[2] = static_cast<std::uint8_t>(c);
    out[3] = static_cast<std::uint8_t>(d);
    if constexpr (Clear) {
        for (int k = 0; k < 4; ++k) store_blank(blanks + 16 * k);
    }
    return true;
}

template <bool Clear>
bool narrow_block4(const unsigned char* p, std::uint64_t front, std::uint64_t back, std::uint8_t* out,
                   unsigned char* blanks) {
    return narrow_block<Clear>(p, front, back, out, blanks);
}

template <bool Clear>
bool wide_block(const unsigned char*, std::uint64_t, std::uint64_t, unsigned char*, unsigned char*,
                std::uint64_t&, ExtraOut&, std::uint32_t) {
    return false;
}
#endif

// Where a block from cell i leaves its blanks; without Clear there is no
// such row, and no address is made from its null pointer.
template <bool Clear>
unsigned char* blanks_at(unsigned char* blanks, std::uint32_t i) {
    if constexpr (Clear) return blanks + 16 * std::size_t{i};
    else return nullptr;
}

// Cells [i, n) of `cells` as 1-byte units from stream cell `at + i` on,
// while they fit in one; returns where it stopped. With Clear each cell is
// left a default blank once read. Where a block does not go together, cells
// go one at a time until enough plain ones in a row suggest blocks again:
// where attributes change often, blocks would rarely go.
template <bool Clear>
std::uint32_t put_narrow(Writer& wr, const Cell* cells, std::uint32_t i, std::uint32_t n, std::uint8_t* units,
                         std::uint32_t at, Cell* clear) {
    const auto* in = reinterpret_cast<const unsigned char*>(cells);
    auto* blanks = reinterpret_cast<unsigned char*>(clear);
    std::uint8_t* const out = units + at;
    std::uint64_t front = wr.front;
    std::uint64_t back = wr.back;
    HistoryExtra* x = wr.extras + wr.kept;
    constexpr std::uint64_t kAscii = 0x7F;
    while (i < n) {
        while (i + kNarrowBlock <= n &&
               narrow_block<Clear>(in + 16 * std::size_t{i}, front, back, out + i, blanks_at<Clear>(blanks, i)))
            i += kNarrowBlock;
        while (i + 4 <= n &&
               narrow_block4<Clear>(in + 16 * std::size_t{i}, front, back, out + i, blanks_at<Clear>(blanks, i)))
            i += 4;
        // One at a time up to the cell that differs (within four, or the last
        // few cells), then blocks again.
        const unsigned char* p = in + 16 * std::size_t{i};
        for (const std::uint32_t stop = std::min(n, i + 4); i < stop; ++i, p += 16) {
            const std::uint64_t w0 = load_word(p);
            const std::uint64_t w1 = load_word(p + 8);
            if ((((w0 ^ front) & ~kAscii) | (w1 ^ back)) == 0) {
                out[i] = static_cast<std::uint8_t>(w0);
                if constexpr (Clear) store_blank(blanks + 16 * std::size_t{i});
                continue;
            }
            // New attributes, an extra id, or a cell that needs more than a byte.
            if ((w0 & kCharMask) >= 0x80 || (w1 & kHalvesBits)) {
                wr.front = front;
                wr.back = back;
                wr.kept = static_cast<std::uint32_t>(x - wr.extras);
                return i;
            }
            if ((((w0 & kFrontAttrs) ^ front) | ((w1 & kBackAttrs) ^ back)) != 0) {
                wr.change(at + i, w0, w1);
                front = wr.front;
                back = wr.back;
            }
            const std::uint32_t id = extra_of(w0, w1);
            *x = HistoryExtra{at + i, id};
            x += id != 0;
            out[i] = static_cast<std::uint8_t>(w0);
            if constexpr (Clear) store_blank(blanks + 16 * std::size_t{i});
            ++i;
            break;
        }
    }
    wr.front = front;
    wr.back = back;
    wr.kept = static_cast<std::uint32_t>(x - wr.extras);
    return n;
}

// Cells [i, n) as 4-byte units, in the same way.
template <bool Clear>
void put_wide(Writer& wr, const Cell* cells, std::uint32_t i, std::uint32_t n, std::uint8_t* units,
              std::uint32_t at, Cell* clear) {
    const auto* in = reinterpret_cast<const unsigned char*>(cells);
    auto* blanks = reinterpret_cast<unsigned char*>(clear);
    unsigned char* const out = units + 4 * std::size_t{at};
    std::uint64_t front = wr.front;
    std::uint64_t back = wr.back;
    std::uint64_t seen = 0;    // halves bits of the cells one at a time
    std::uint64_t blocks = 0;  // of the blocks, as a byte mask
    while (i < n) {
        if constexpr (kWideBlock > 1) {
            ExtraOut ex{wr.extras, wr.kept};
            while (i + kWideBlock <= n && wide_block<Clear>(in + 16 * std::size_t{i}, front, back,
                                                            out + 4 * std::size_t{i},
                                                            blanks_at<Clear>(blanks, i), blocks, ex, at + i))
                i += kWideBlock;
            wr.kept = ex.kept;
        }
        // One at a time up to the cell with new attributes, then blocks again.
        const unsigned char* p = in + 16 * std::size_t{i};
        HistoryExtra* x = wr.extras + wr.kept;
        for (const std::uint32_t stop = std::min(n, i + 4); i < stop; ++i, p += 16) {
            const std::uint64_t w0 = load_word(p);
            const std::uint64_t w1 = load_word(p + 8);
            if constexpr (Clear) store_blank(blanks + 16 * std::size_t{i});
            store_u32(out + 4 * std::size_t{i}, unit_of(w0, w1));
            seen |= w1;
            const std::uint32_t id = extra_of(w0, w1);
            *x = HistoryExtra{at + i, id};
            x += id != 0;
            if ((((w0 & kFrontAttrs) ^ front) | ((w1 & kBackAttrs) ^ back)) != 0) {
                wr.change(at + i, w0, w1);
                front = wr.front;
                back = wr.back;
                ++i;
                break;
            }
        }
        wr.kept = static_cast<std::uint32_t>(x - wr.extras);
    }
    wr.front = front;
    wr.back = back;
    if ((seen >> kHalvesShift & 1) || (blocks & 0x1111)) wr.wide = true;
}

// Appends cells [0, n) of row to the open line; `first` replaces row[0]
// when given. With `clear` (row itself, writable) the cells are left
// default blanks as they are read.
void append_cells(History& h, HistoryLine& line, const Cell* row, std::uint32_t n, const Cell* first,
                  Cell* clear) {
    if (n == 0) return;
    const PackedAttrs end = open_end_attrs(h);
    Writer wr{end.front, end.back};
    reserve_bytes(h, line, (std::size_t{line.len} + n) * line.unit);
    // Room for a run and an extra for each of `more` cells; those written
    // join the line's.
    auto room = [&](std::uint32_t more) {
        if (h.scratch.size() < more) {
            h.scratch.resize(std::max<std::size_t>(more, 256));
            h.scratch_runs.resize(h.scratch.size());
        }
        wr.runs = h.scratch_runs.data();
        wr.new_runs = 0;
        wr.extras = h.scratch.data();
        wr.kept = 0;
    };
    auto keep = [&]() {
        h.open_runs.insert(h.open_runs.end(), wr.runs, wr.runs + wr.new_runs);
        h.open_extras.insert(h.open_extras.end(), wr.extras, wr.extras + wr.kept);
    };
    // Cells [i, count) of cells, as stream cells from line.len - i on.
    auto put = [&](const Cell* cells, std::uint32_t i, std::uint32_t count, Cell* blanks) {
        std::uint32_t at = line.len - i;
        room(count - i);
        if (line.unit == 1) {
            const std::uint32_t done = blanks ? put_narrow<true>(wr, cells, i, count, line.bytes, at, blanks)
                                              : put_narrow<false>(wr, cells, i, count, line.bytes, at, nullptr);
            line.len = at + done;
            set_size(line, line.len);
            if (done == count) {
                keep();
                return;
            }
            // A cell that needs more than a byte: all take 4 from now on.
            // A move drops the cells before the line's live start, which
            // renumbers what was written.
            keep();
            widen(h, line, count - done);
            room(count - done);
            i = done;
            at = line.len - i;
        }
        blanks ? put_wide<true>(wr, cells, i, count, line.bytes, at, blanks)
               : put_wide<false>(wr, cells, i, count, line.bytes, at, nullptr);
        keep();
        line.len = at + count;
        set_size(line, line.len * 4);
    };
    std::uint32_t i = 0;
    if (first) {
        const Cell one[1] = {*first};
        if (clear) clear[0] = Cell{};
        put(one, 0, 1, nullptr);
        i = 1;
    }
    if (i < n) put(row, i, n, clear);
    line.has_wide |= wr.wide;
}

// The open line's runs and extras go after its units: it is closed.
void seal(History& h, HistoryLine& line) {
    const auto runs = static_cast<std::uint32_t>(h.open_runs.size() * kRunBytes);
    const auto extras = static_cast<std::uint32_t>(h.open_extras.size() * kExtraBytes);
    if (runs + extras > 0) {
        reserve_bytes(h, line, std::size_t{units_size(line)} + runs + extras);
        std::uint8_t* out = line.bytes + units_size(line);
        for (const HistoryRun& r : h.open_runs) {
            put_run(out, r);
            out += kRunBytes;
        }
        for (const HistoryExtra& e : h.open_extras) {
            store_u32(out, e.cell);
            store_u32(out + 4, e.id);
            out += kExtraBytes;
        }
        line.runs = runs;
        line.extras = extras;
        set_size(line, units_size(line) + runs + extras);
    }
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
            append_cells(h, line, &spacer, 1, nullptr, nullptr);
            line.text = line.len;  // a spacer counts as text, as its character does
        }
    }
    seal(h, line);
    line.open = false;
}

// Appends a row; with Clear, cells [0, used) of it are left default blanks
// (the row is `clear`, the same memory as `row`).
template <bool Clear>
void push_row(History& h, const Cell* row, int used, bool wraps, Cell* clear) {
    const int width = h.width;
    const auto w = static_cast<std::uint32_t>(width);
    const auto u = static_cast<std::uint32_t>(std::clamp(used, 0, width));
    const bool joins = !h.lines.empty() && h.lines.back().open;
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
            append_cells(h, line, &last, 1, nullptr, nullptr);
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
    append_cells(h, line, row, count, replace ? &first : nullptr, Clear ? clear : nullptr);
    if constexpr (Clear)
        if (u > count) fill_cells(clear + count, static_cast<int>(u - count), Cell{});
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
        append_cells(h, line, &padding, 1, nullptr, nullptr);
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
    std::fill(out, out + cols, Cell{});
    if (h.lines.empty() || r >= h.rows) return false;
    std::uint64_t abs = h.lines.front().start + r;
    auto it = std::upper_bound(h.lines.begin(), h.lines.end(), abs,
                               [](std::uint64_t v, const HistoryLine& l) { return v < l.start; });
    const HistoryLine& line = *(it - 1);
    const auto k = static_cast<std::uint32_t>(abs - line.start);
    const std::uint32_t b = row_begin(line, k, h.width);
    const std::uint32_t n = std::min<std::uint32_t>(row_end(line, b, h.width) - b, static_cast<std::uint32_t>(std::max(cols, 0)));
    read_cells(h, line, b, n, out);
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
    std::size_t bytes = sizeof(History) + h.lines.size() * sizeof(HistoryLine) +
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
