// The schema batch, its column migrations and the lookup indexes.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "platform/result.h"

namespace norvika {

// Creates the five tables when missing and seeds the two settings; the first statement that
// fails ends the batch with its error text.
Result<Unit> apply_schema(sqlite3* conn);
// Adds the plan columns that databases of the earlier layout lack.
Result<Unit> apply_migrations(sqlite3* conn);
// The index that keeps the pending-sampling list linear in the size of the store.
Result<Unit> apply_indexes(sqlite3* conn);

}  // namespace norvika
