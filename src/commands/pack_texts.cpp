/*
 * Keeps texts in an open-addressing hash table that gives equal interned texts one index. A text
 * enters through intern, which probes the slots and calls add on a miss; add stores the bytes as
 * given, for later comparison, beside their valid UTF-8 form and its UTF-16 length. Keys go
 * straight to add, so they are neither looked up nor merged with equal texts.
 */
#include "commands/pack_texts.h"

#include <algorithm>
#include <stdexcept>

#include "text/utf8.h"

namespace norvika::packing {
namespace {

uint64_t hash(std::string_view text) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ULL;
    return h ^ (h >> 29);
}

}  // namespace

uint32_t checked_u32(size_t n) {
    if (n > std::numeric_limits<uint32_t>::max())
        throw std::length_error("the answer is too large to be packed");
    return static_cast<uint32_t>(n);
}

uint32_t TextTable::intern(std::string_view text) {
    const uint64_t h = hash(text);
    const uint32_t check = static_cast<uint32_t>(h >> 32);
    // The mask works because the slot count is a power of two: 1024 at first, then doubled by
    // grow.
    for (size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
        Slot& slot = slots_[i];
        if (slot.index == kNoText) {
            const uint32_t index = add(text);
            slot = {check, index};
            interned_.emplace_back(h, index);
            // At most half the slots stay taken, so a probe meets an empty one and ends; the 513th
            // interned text takes 1024 slots to 2048.
            if (2 * interned_.size() > slots_.size()) grow();
            return index;
        }
        if (slot.check == check && original(slot.index) == text) return slot.index;
    }
}

uint32_t TextTable::add(std::string_view text) {
    const uint32_t index = checked_u32(seen_.size());
    seen_.emplace_back(originals_.size(), text.size());
    originals_.append(text);
    if (is_utf8(text)) {
        units_.push_back(checked_u32(utf16_length(text)));
        bytes_.append(text);
    } else {
        const std::string valid = utf8_lossy(text);
        units_.push_back(checked_u32(utf16_length(valid)));
        bytes_.append(valid);
    }
    total_units_ += units_.back();
    longest_ = std::max<size_t>(longest_, units_.back());
    return index;
}

void TextTable::grow() {
    std::vector<Slot> larger(slots_.size() * 2);
    for (const auto& [h, index] : interned_) {
        size_t i = h & (larger.size() - 1);
        while (larger[i].index != kNoText) i = (i + 1) & (larger.size() - 1);
        larger[i] = {static_cast<uint32_t>(h >> 32), index};
    }
    slots_ = std::move(larger);
}

}  // namespace norvika::packing
