// The linear probe: the one walk over an open-addressing table that every
// hashed lookup makes (maps, sets, attribute finds, the map side index and
// the interned-string indexes), so that they all visit slots in the same
// order and stop by the same rule.
#pragma once

#include <cstddef>

// The first slot from slot towards stop (excluded) that passes(slot) does
// not skip, or stop; four slots a round.
template <typename Slot, typename Passes>
[[gnu::always_inline]] constexpr Slot *zv_probe_skip(Slot *slot, Slot *stop, Passes &&passes) {
    // (The compiler's constant evaluation, which builds constant indexes
    // with this walk, takes the plain loop.)
    if (!__builtin_is_constant_evaluated() && stop - slot >= 4) {
        Slot *last = stop - 4;  // the last slot a round of four may start at
        do {
            if (!passes(&slot[0])) {
                return slot;
            }
            if (!passes(&slot[1])) {
                return slot + 1;
            }
            if (!passes(&slot[2])) {
                return slot + 2;
            }
            if (!passes(&slot[3])) {
                return slot + 3;
            }
            slot += 4;
        } while (slot <= last);
    }
    while (slot != stop && passes(slot)) {
        ++slot;
    }
    return slot;
}

// Walks the n slots of table from start, stepping +1 and wrapping round
// once: start .. n - 1, then 0 .. start - 1. Slots for which passes(slot)
// holds are skipped without a closer look, four at a time (passes is the
// cheap test of the commonest slots; it may always answer false). At every
// other slot stops(slot) decides: true ends the walk there. Answers the slot
// the walk ended at, or null when it came back to start.
template <typename Slot, typename Passes, typename Stops>
[[gnu::always_inline]] constexpr Slot *zv_probe_walk(Slot *table, size_t n, Slot *start, Passes &&passes,
                                                     Stops &&stops) {
    Slot *slot = start;
    Slot *stop = table + n;
    for (;;) {
        slot = zv_probe_skip(slot, stop, passes);
        if (slot == stop) {
            if (stop == start) {
                return nullptr;  // back at the start slot
            }
            slot = table;
            stop = start;
            continue;
        }
        if (stops(slot)) {
            return slot;
        }
        ++slot;
    }
}

// The walk without a fast test: every slot is looked at.
template <typename Slot, typename Stops>
[[gnu::always_inline]] constexpr Slot *zv_probe_walk(Slot *table, size_t n, Slot *start, Stops &&stops) {
    return zv_probe_walk(table, n, start, [](const Slot *) { return false; }, stops);
}
