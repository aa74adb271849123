// The two reads of one reminder check, each under its own hold of the Database lock.
// (Kept apart from the reminder's schedule, JSON and std::function code.)
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/records.h"

namespace norvika {

class Database;

// Whether reminders are on: off only when the `auto_remind` value was read and is not
// exactly "true"; a missing row, a value that is not text or a failed statement leave
// them on. Nothing when the lock is broken.
std::optional<bool> read_reminders_on(Database& db);

// The pending tasks of active plans whose check date is on or before `today`, ordered by
// check date, as far as they can be read: rows that fail to map are left out, an engine
// failure while stepping keeps the rows read before it, and a statement that cannot be
// prepared or bound gives an empty list. Nothing when the lock is broken.
std::optional<std::vector<DueTask>> read_due_tasks(Database& db, const std::string& today);

}  // namespace norvika
