/*
 * Builds plan stores in temporary directories and shares them by size. The constructor makes the
 * directory, opens the database there and calls fill, which derives each plan from its index, so
 * the plans are the same on every run. The destructor deletes the directory again.
 */
#include "store/fixture.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "store/schedule.h"
#include "store/sqlite.h"

namespace norvika::bench {
namespace {

void check(Result<Unit> r) {
    if (!r) throw std::runtime_error("bench store: " + r.error());
}

// Everything is written in one transaction on the store's own connection: through
// create_plan, one commit per plan, a large store would take minutes to build.
void fill(Database& db, int plans) {
    auto guard = db.lock();
    if (!guard) throw std::runtime_error(guard.error());
    sqlite3* c = guard.value().conn();
    Transaction tx(c);
    check(tx.begin());
    for (int i = 0; i < plans; ++i) {
        char start[16];
        // The day stops at 28 so that the date exists in every month: plan 0 starts on 2016-01-01,
        // plan 13 on 2019-02-14.
        std::snprintf(start, sizeof start, "%04d-%02d-%02d", 2016 + i % 10, 1 + i % 12, 1 + i % 28);
        std::string name = "样品";
        name += std::to_string(i);
        std::string batch = "B";
        batch += std::to_string(100000 + i);
        // The two tests cannot both hold, as one needs a last digit of 9 and the other 7. Of plans
        // 0 to 19, 9 is disabled, 7 and 17 are closed.
        const char* status = i % 20 == 9 ? "disabled" : i % 10 == 7 ? "closed" : "active";
        check(execute(c,
                      "INSERT INTO plans (sample_name, sample_type, exam_type, exam_condition, "
                      "valid_months, batch_no, standard_code, start_date, storage_device, "
                      "storage_location, quantity, status) VALUES (?1, '产品', '长期', "
                      "'25℃/60%RH', 36, ?2, 'WS-001', ?3, '稳定性试验箱', ?4, 40, ?5)",
                      {name, batch, std::string_view(start), std::to_string(i % 50),
                       std::string_view(status)}));
        // Has to be read before generate_tasks, whose own inserts replace the last row id.
        const int64_t plan_id = sqlite3_last_insert_rowid(c);
        check(generate_tasks(c, plan_id, {name, batch, "长期", "WS-001", start, 36}));
        const int64_t last_task = sqlite3_last_insert_rowid(c);
        // Relies on the 36-month schedule making 8 tasks with consecutive ids: if last_task is 8,
        // first_task is 1.
        const int64_t first_task = last_task - 7;
        // Gives months 3, 6, 9 and 12 with quantities 1, 2, 1, 2; the first two tasks end as
        // reported, the others as sampled.
        for (int k = 0; k < 4; ++k) {
            const int64_t task = first_task + k;
            check(execute(c,
                          "INSERT INTO sampling_records (task_id, plan_id, sample_name, "
                          "batch_no, month_num, quantity, remark) VALUES (?1, ?2, ?3, ?4, ?5, "
                          "?6, '')",
                          {task, plan_id, name, batch, int64_t{3} * (k + 1), int64_t{1 + k % 2}}));
            const bool reported = k < 2;
            if (reported) {
                check(execute(c,
                              "INSERT INTO report_records (task_id, plan_id, report_date, result) "
                              "VALUES (?1, ?2, '2024-01-01', '合格')",
                              {task, plan_id}));
            }
            check(execute(c, "UPDATE tasks SET status = ?1 WHERE id = ?2",
                          {std::string_view(reported ? "reported" : "sampled"), task}));
        }
    }
    check(tx.commit());
}

}  // namespace

StoreFixture::StoreFixture(int plans) : plans_(plans) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "norvika-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    auto opened = Database::open(dir_);
    if (!opened) throw std::runtime_error(opened.error());
    db_ = std::move(opened).value();
    fill(*db_, plans);
}

StoreFixture::~StoreFixture() {
    // The database is destroyed before its files are removed; left to the member's own destructor,
    // it would outlive them.
    db_.reset();
    std::error_code ec;
    // With the error code, a failed removal does not throw out of the destructor.
    std::filesystem::remove_all(dir_, ec);
}

StoreFixture& shared_store(int plans) {
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<StoreFixture>> stores;
    std::lock_guard<std::mutex> lock(mutex);
    // The lock is held while a store is built, so a second caller waits instead of building its
    // own. If building throws, the slot stays null and the next call tries again.
    auto& slot = stores[plans];
    if (!slot) slot = std::make_unique<StoreFixture>(plans);
    return *slot;
}

}  // namespace norvika::bench
