// The text table of the packed form (its layout: commands/pack.h): the texts of an answer,
// each once, with their lengths in UTF-16 code units, which the page splits the table by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvika::packing {

// No entry of the table.
constexpr uint32_t kNoText = std::numeric_limits<uint32_t>::max();

// `n` as one of the layout's u32 numbers; throws std::length_error when it does not fit
// (the answer is too large to be packed).
uint32_t checked_u32(size_t n);

// Every text is made valid UTF-8 on the way in, as the JSON form does.
class TextTable {
public:
    TextTable() : slots_(1024) {}

    // The entry of `text`, added when it is not in the table yet.
    uint32_t intern(std::string_view text);

    // A text not looked up again (the keys).
    uint32_t add_key(std::string_view text) { return add(text); }

    // Entry `index` as it was given.
    std::string_view original(uint32_t index) const {
        const auto [at, size] = seen_[index];
        return std::string_view(originals_).substr(at, size);
    }

    size_t count() const { return units_.size(); }
    size_t total_units() const { return total_units_; }
    size_t longest() const { return longest_; }
    const std::string& bytes() const { return bytes_; }
    const std::vector<uint32_t>& units() const { return units_; }

private:
    struct Slot {
        uint32_t check = 0;
        uint32_t index = kNoText;
    };

    uint32_t add(std::string_view text);
    void grow();

    std::vector<Slot> slots_;
    std::vector<std::pair<uint64_t, uint32_t>> interned_;  // hash and index of each
    // Each entry as given (offset and size in originals_), to compare with what comes next:
    // the records a list is read from do not outlive their row.
    std::vector<std::pair<size_t, size_t>> seen_;
    std::string originals_;
    std::vector<uint32_t> units_;
    std::string bytes_;
    size_t total_units_ = 0;
    size_t longest_ = 0;
};

}  // namespace norvika::packing
