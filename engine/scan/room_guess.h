// Room for an array that grows part by part, by a guess from the parts done.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace nelvo::detail {

// Makes room in `items` for `needed` elements, the first `base` of which
// came before the parts: when there is none, room for what `done` parts of
// `total` added on average, for every part, and an eighth more (at most
// `most` elements, and at least twice the room it had). Grown by doubling,
// an array of millions is copied over and over into fresh memory, and holds
// the old copy beside the new one at the last copy. The guess is no bound:
// room reserved and never used is never touched, and a guess too small is
// grown again.
template <typename T, typename Allocator>
void make_room_by_guess(std::vector<T, Allocator>& items, std::size_t needed, std::size_t base,
                        std::size_t done, std::size_t total, std::size_t most) {
    if (needed <= items.capacity()) return;
    const double per_part = static_cast<double>(needed - std::min(needed, base)) /
                            static_cast<double>(std::max<std::size_t>(done, 1));
    const double guess =
        static_cast<double>(base) + per_part * static_cast<double>(std::max(total, done)) * 1.125;
    const auto room = static_cast<std::size_t>(std::min(guess, static_cast<double>(most)));
    items.reserve(std::max({room, needed, items.capacity() * 2}));
}

}  // namespace nelvo::detail
