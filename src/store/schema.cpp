#include "store/schema.h"

#include "store/sqlite.h"

namespace norvika {
namespace {

constexpr const char* kSchema = R"(CREATE TABLE IF NOT EXISTS plans (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    sample_name TEXT NOT NULL,
    sample_type TEXT NOT NULL,
    exam_type TEXT NOT NULL,
    exam_condition TEXT NOT NULL DEFAULT '',
    valid_months INTEGER NOT NULL,
    batch_no TEXT NOT NULL,
    standard_code TEXT NOT NULL,
    start_date TEXT NOT NULL,
    storage_device TEXT NOT NULL,
    storage_location TEXT NOT NULL,
    quantity INTEGER NOT NULL,
    status TEXT NOT NULL DEFAULT 'active',
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE TABLE IF NOT EXISTS tasks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    plan_id INTEGER NOT NULL,
    month_num INTEGER NOT NULL,
    sample_name TEXT NOT NULL,
    batch_no TEXT NOT NULL,
    exam_type TEXT NOT NULL,
    standard_code TEXT NOT NULL,
    start_date TEXT NOT NULL,
    check_date TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    FOREIGN KEY (plan_id) REFERENCES plans(id)
);
CREATE TABLE IF NOT EXISTS sampling_records (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    task_id INTEGER NOT NULL,
    plan_id INTEGER NOT NULL,
    sample_name TEXT NOT NULL,
    batch_no TEXT NOT NULL,
    month_num INTEGER NOT NULL,
    quantity INTEGER NOT NULL,
    remark TEXT DEFAULT '',
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    FOREIGN KEY (task_id) REFERENCES tasks(id),
    FOREIGN KEY (plan_id) REFERENCES plans(id)
);
CREATE TABLE IF NOT EXISTS report_records (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    task_id INTEGER NOT NULL,
    plan_id INTEGER NOT NULL,
    report_date TEXT NOT NULL,
    result TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    FOREIGN KEY (task_id) REFERENCES tasks(id),
    FOREIGN KEY (plan_id) REFERENCES plans(id)
);
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
INSERT OR IGNORE INTO settings (key, value) VALUES ('auto_start', 'true');
INSERT OR IGNORE INTO settings (key, value) VALUES ('auto_remind', 'true');
)";

struct Migration {
    const char* probe;
    const char* alter;
};

constexpr Migration kMigrations[] = {
    {"SELECT exam_condition FROM plans LIMIT 0",
     "ALTER TABLE plans ADD COLUMN exam_condition TEXT NOT NULL DEFAULT '';"},
    {"SELECT status FROM plans LIMIT 0",
     "ALTER TABLE plans ADD COLUMN status TEXT NOT NULL DEFAULT 'active';"},
};

// Runs the statements of `batch` one after another; the error of a failed prepare names the
// rest of the batch from the failing statement on.
Result<Unit> run_batch(sqlite3* conn, const char* batch) {
    const char* rest = batch;
    while (*rest != '\0') {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(conn, rest, -1, &raw, &tail);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(raw);
            return err(prepare_error_to_string(conn, rc, rest));
        }
        Statement stmt(raw);
        if (raw != nullptr) {
            const int step = sqlite3_step(raw);
            if (step != SQLITE_DONE && step != SQLITE_ROW) return err(error_to_string(conn, step));
        }
        if (tail == nullptr || tail == rest) break;
        rest = tail;
    }
    return Unit{};
}

}  // namespace

Result<Unit> apply_schema(sqlite3* conn) { return run_batch(conn, kSchema); }

Result<Unit> apply_migrations(sqlite3* conn) {
    for (const Migration& m : kMigrations) {
        sqlite3_stmt* probe = nullptr;
        const int rc = sqlite3_prepare_v2(conn, m.probe, -1, &probe, nullptr);
        sqlite3_finalize(probe);
        if (rc == SQLITE_OK) continue;
        if (auto r = execute(conn, m.alter); !r) return r;
    }
    return Unit{};
}

Result<Unit> apply_indexes(sqlite3* conn) {
    // Every lookup of a plan's or a task's rows finds them by index; without one each read
    // of a single plan's schedule or a single task's samplings scans a whole table, and the
    // lists that join them (the pending-sampling list sums each plan's sampling records once
    // per listed task) grow with the square of the store. A store written by an older build
    // gets them at its next start.
    static constexpr const char* kIndexes[] = {
        // The pending-sampling sums, the sampling count of a plan (delete, update).
        "CREATE INDEX IF NOT EXISTS idx_sampling_records_plan_id ON sampling_records(plan_id)",
        // A plan's schedule in month order, and the tasks deleted with their plan.
        "CREATE INDEX IF NOT EXISTS idx_tasks_plan_id ON tasks(plan_id, month_num)",
        // A task's sampling total and count, and the tasks waiting for a report.
        "CREATE INDEX IF NOT EXISTS idx_sampling_records_task_id ON sampling_records(task_id)",
        // The tasks waiting for a report (those without one).
        "CREATE INDEX IF NOT EXISTS idx_report_records_task_id ON report_records(task_id)",
        // The report count of a plan (delete).
        "CREATE INDEX IF NOT EXISTS idx_report_records_plan_id ON report_records(plan_id)",
    };
    for (const char* sql : kIndexes) {
        if (auto r = execute(conn, sql); !r) return r;
    }
    return Unit{};
}

}  // namespace norvika
