// Settings: one text value per key.
#include <string_view>

#include "store/operations.h"
#include "store/rows.h"
#include "store/sqlite.h"

namespace norvika {
namespace {

constexpr std::string_view kGetSetting = "SELECT value FROM settings WHERE key = ?1";
// Replacing depends on key being the primary key: a second write of the same key removes the old
// row instead of adding another.
constexpr std::string_view kSetSetting =
    "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)";

}  // namespace

// A key never stored answers the kNoRows error, not an empty text.
Result<std::string> get_setting(Database& db, const std::string& key) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    return read_text(guard.value().conn(), kGetSetting, {key});
}

Result<Unit> set_setting(Database& db, const std::string& key, const std::string& value) {
    return locked_transaction<Unit>(db, [&](sqlite3* c) {
        return execute(c, kSetSetting, {key, value});
    });
}

}  // namespace norvika
