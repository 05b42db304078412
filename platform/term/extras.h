#pragma once
// The out-of-line data of cells (underline colour, combining characters),
// interned: every cell that carries the same value holds the same id.
//
// Ids form a tree. Each one is its parent's value plus one item, a
// combining character or (under the root) an underline colour:
//
//   0 (none) -- 7: {U+0301} -- 12: {U+0301 U+0323}
//            -- 9: {underline red} -- 15: {underline red, U+0308}
//
// so adding a mark to a cell is one lookup of (its id, the mark) in a flat
// hash table, with no key to build. Whatever holds ids (screen, history,
// pens) is walked by a sweep that frees the ids nothing holds; an id stays
// while one of its descendants does, so a parent id never changes meaning
// under a child. A sweep runs once as many new ids were made as were alive
// after the last one, and at least one for every 64 cells it had to visit:
// the table stays within a constant factor of what the screen and history
// hold, and a sweep costs a bounded amount for each id made.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "term/cell.h"

namespace term {

// Rare per-cell data, shared between all cells that carry the same value.
struct CellExtra {
    std::optional<Color> underline_color;
    std::u32string zerowidth;  // combining characters after the cell's own
    bool operator==(const CellExtra&) const = default;
};

struct ExtraTable {
    struct Node {
        // Shared so that a painter's copy outlives the terminal's lock.
        std::shared_ptr<const CellExtra> value;  // null for a free id
        std::uint32_t parent = 0;
        std::uint32_t item = 0;   // combining character, or kColorItem | colour
        std::uint32_t marks = 0;  // combining characters in value
    };
    struct Slot {
        std::uint64_t key = 0;  // parent << 32 | item; 0 for an empty slot
        std::uint32_t id = 0;
    };
    std::vector<Node> nodes{1};  // id 0 stays empty
    std::vector<std::uint32_t> free;
    std::vector<Slot> index;     // open addressing, at most half full
    std::size_t used_slots = 0;
    std::size_t made_since_sweep = 0;
    std::size_t sweep_after = 4096;  // ids made before the next sweep
};

// Id of `id`'s value with the combining character cp added; `id` itself
// when the id space is full (which takes more live values than fit in
// memory).
std::uint32_t extras_add_mark(ExtraTable& t, std::uint32_t id, char32_t cp);
namespace detail {
inline std::uint64_t extras_key(std::uint32_t parent, std::uint32_t item) {
    return static_cast<std::uint64_t>(parent) << 32 | item;
}
inline std::size_t extras_slot(std::uint64_t key, std::size_t mask) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}
inline std::uint32_t extras_find(const ExtraTable& t, std::uint64_t key) {
    if (t.index.empty()) return 0;
    const std::size_t mask = t.index.size() - 1;
    for (std::size_t i = extras_slot(key, mask);; i = (i + 1) & mask) {
        const ExtraTable::Slot& s = t.index[i];
        if (s.key == key) return s.id;
        if (s.key == 0) return 0;
    }
}
}  // namespace detail

// The id extras_add_mark would give, when it exists already; else 0. Inline:
// it runs for every combining character.
inline std::uint32_t extras_find_mark(const ExtraTable& t, std::uint32_t id, char32_t cp) {
    return detail::extras_find(t, detail::extras_key(id, static_cast<std::uint32_t>(cp)));
}
// Id of a value holding only an underline colour; 0 for none.
std::uint32_t extras_underline(ExtraTable& t, std::optional<Color> color);
// Combining characters held by id.
inline std::uint32_t extras_marks(const ExtraTable& t, std::uint32_t id) {
    return id < t.nodes.size() ? t.nodes[id].marks : 0;
}
inline const std::shared_ptr<const CellExtra>* extras_value(const ExtraTable& t, std::uint32_t id) {
    if (id == 0 || id >= t.nodes.size() || !t.nodes[id].value) return nullptr;
    return &t.nodes[id].value;
}
// True once a sweep is due: many ids made since the last, or none left.
inline bool extras_sweep_due(const ExtraTable& t) {
    return t.made_since_sweep >= t.sweep_after || (t.free.empty() && t.nodes.size() > Cell::kMaxExtra);
}
// Frees every id that is not in `held` (one flag per id, found in `cells`
// cells) and has no descendant there.
void extras_sweep(ExtraTable& t, std::vector<std::uint8_t>& held, std::size_t cells);
void extras_clear(ExtraTable& t);
// Bytes held, for the memory bench.
std::size_t extras_bytes(const ExtraTable& t);

}  // namespace term
