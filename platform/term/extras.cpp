/*
 * Interns rare cell values as a tree of ids: a lookup by parent and item finds the existing id, or
 * a new node is made with the whole value and indexed. The nodes are the source of truth, and the
 * index and free list can be rebuilt from them. Ids are not freed singly: the caller flags those
 * in use and a sweep recycles the rest.
 */
#include "term/extras.h"

#include <algorithm>
#include <functional>

namespace term {

namespace {

// Bit 31 keeps colours apart from characters, whose code points end at 0x10FFFF.
constexpr std::uint32_t kColorItem = 0x80000000u;

using detail::extras_key;
using detail::extras_slot;

std::uint64_t key_of(std::uint32_t parent, std::uint32_t item) { return extras_key(parent, item); }
std::size_t slot_of(std::uint64_t key, std::size_t mask) { return extras_slot(key, mask); }

void index_put(ExtraTable& t, std::uint64_t key, std::uint32_t id) {
    const std::size_t mask = t.index.size() - 1;
    std::size_t i = slot_of(key, mask);
    while (t.index[i].key != 0) i = (i + 1) & mask;
    t.index[i] = ExtraTable::Slot{key, id};
    ++t.used_slots;
}

// Every live id in an index of `size` slots (a power of two).
void rebuild_index(ExtraTable& t, std::size_t size) {
    // Starting from empty slots leaves no gap in a probe chain, which clearing single slots would.
    t.index.assign(size, ExtraTable::Slot{});
    t.used_slots = 0;
    for (std::uint32_t id = 1; id < t.nodes.size(); ++id)
        if (t.nodes[id].value) index_put(t, key_of(t.nodes[id].parent, t.nodes[id].item), id);
}

std::uint32_t index_find(const ExtraTable& t, std::uint64_t key) { return detail::extras_find(t, key); }

// A new id for parent's value with item added; 0 when none is left.
std::uint32_t make(ExtraTable& t, std::uint32_t parent, std::uint32_t item, CellExtra value,
                   std::uint32_t marks) {
    std::uint32_t id;
    if (!t.free.empty()) {
        id = t.free.back();
        t.free.pop_back();
    } else if (t.nodes.size() <= Cell::kMaxExtra) {
        id = static_cast<std::uint32_t>(t.nodes.size());
        t.nodes.emplace_back();
    } else {
        return 0;
    }
    ExtraTable::Node& n = t.nodes[id];
    n.value = std::make_shared<const CellExtra>(std::move(value));
    n.parent = parent;
    n.item = item;
    n.marks = marks;
    // Grown before the insert, since probing ends only at an empty slot. The first id finds no
    // index at all: 2 > 0, so 1024 slots are made.
    if ((t.used_slots + 1) * 2 > t.index.size()) rebuild_index(t, std::max<std::size_t>(1024, t.index.size() * 2));
    index_put(t, key_of(parent, item), id);
    ++t.made_since_sweep;
    return id;
}

}  // namespace

std::uint32_t extras_add_mark(ExtraTable& t, std::uint32_t id, char32_t cp) {
    const std::uint32_t item = static_cast<std::uint32_t>(cp);
    if (std::uint32_t found = index_find(t, key_of(id, item))) return found;
    CellExtra value;
    std::uint32_t marks = 0;
    if (const auto* v = extras_value(t, id)) {
        // Copied, because other cells share the parent's value without this mark.
        value = **v;
        marks = t.nodes[id].marks;
    }
    value.zerowidth.push_back(cp);
    const std::uint32_t made = make(t, id, item, std::move(value), marks + 1);
    return made != 0 ? made : id;
}

std::uint32_t extras_underline(ExtraTable& t, std::optional<Color> color) {
    if (!color) return 0;
    const std::uint32_t item = kColorItem | static_cast<std::uint32_t>(color->kind) << 24 |
                               static_cast<std::uint32_t>(color->r) << 16 |
                               static_cast<std::uint32_t>(color->g) << 8 | color->b;
    if (std::uint32_t found = index_find(t, key_of(0, item))) return found;
    CellExtra value;
    value.underline_color = color;
    return make(t, 0, item, std::move(value), 0);
}

// Kept ids stay as they are, but a freed one may be given out again for another value, so a holder
// missing from `held` would end up showing foreign data.
void extras_sweep(ExtraTable& t, std::vector<std::uint8_t>& held, std::size_t cells) {
    held.resize(t.nodes.size(), 0);
    held[0] = 1;
    // Ancestors of what is held stay too.
    for (std::uint32_t id = 1; id < t.nodes.size(); ++id) {
        if (!held[id]) continue;
        // Stops at the first held ancestor, whose own parents get their turn in the outer loop;
        // held[0] ends the walk at the root.
        for (std::uint32_t p = t.nodes[id].parent; !held[p]; p = t.nodes[p].parent) held[p] = 1;
    }
    t.free.clear();
    std::size_t live = 0;
    for (std::uint32_t id = 1; id < t.nodes.size(); ++id) {
        if (held[id] && t.nodes[id].value) {
            ++live;
            continue;
        }
        t.nodes[id] = ExtraTable::Node{};
        t.free.push_back(id);
    }
    // Ids at the end that are free are given back; low ones are reused first.
    while (t.nodes.size() > 1 && !t.nodes.back().value) t.nodes.pop_back();
    // Ids past the trimmed end would index outside nodes. With 10 nodes and 3, 8, 9 free, 8 nodes
    // stay and only 3 is listed.
    std::erase_if(t.free, [&](std::uint32_t id) { return id >= t.nodes.size(); });
    std::sort(t.free.begin(), t.free.end(), std::greater<>());
    // At most a quarter full, leaving space before the next growth: 300 live ids get 2048 slots.
    std::size_t size = 1024;
    while (size < live * 4) size *= 2;
    rebuild_index(t, size);
    t.made_since_sweep = 0;
    // With 10000 live ids and 1280000 cells, the next sweep waits for 20000 new ids.
    t.sweep_after = std::max({std::size_t{4096}, live, cells / 64});
}

void extras_clear(ExtraTable& t) { t = ExtraTable{}; }

std::size_t extras_bytes(const ExtraTable& t) {
    std::size_t bytes = t.nodes.capacity() * sizeof(ExtraTable::Node) +
                        t.free.capacity() * sizeof(std::uint32_t) + t.index.capacity() * sizeof(ExtraTable::Slot);
    for (const ExtraTable::Node& n : t.nodes) {
        if (!n.value) continue;
        // The shared block (counts and value) and a string kept outside it.
        bytes += 16 + sizeof(CellExtra);
        // Up to three characters are counted as inside the string object; the added one is the
        // terminator.
        if (n.value->zerowidth.capacity() > 3) bytes += (n.value->zerowidth.capacity() + 1) * sizeof(char32_t);
    }
    return bytes;
}

}  // namespace term
