/*
 * Works out the store's size in bytes as pages times page size (1000 pages of 4096 give 4096000),
 * answering 0 when it cannot be read.
 */
#include "commands/answer.h"

#include <cstddef>
#include <cstdint>

#include "store/rows.h"

namespace norvika {

namespace detail {

size_t first_list_reserve(Database* db) {
    if (db == nullptr) return 0;
    auto guard = db->lock();
    if (!guard) return 0;
    const auto bytes = single_read<int64_t>(
        guard.value().conn(),
        "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size", {}, row_to_int);
    return bytes && bytes.value() > 0 ? static_cast<size_t>(bytes.value()) : 0;
}

}  // namespace detail

}  // namespace norvika
