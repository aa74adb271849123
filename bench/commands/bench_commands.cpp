// What the command interface adds to a body: get_setting and get_all_tasks on a store of
// 10,000 plans, each through dispatch_command (argument decoding, body, JSON answer) and
// as a direct call of its body, in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/dispatch.h"
#include "commands/encode.h"
#include "store/database.h"
#include "store/operations.h"

#ifdef NORVIKA_BENCH_FIXTURE
#include "store/fixture.h"
#endif

namespace {

using namespace norvika;

// Measures five cases against one process-wide store, which is built the first time store_db() is
// called and then shared. Each case fetches the store and prepares its inputs before its timed
// loop, so building the data is never part of a figure. The body and dispatch cases of a command
// ask for the same thing, so their difference is the cost of the interface, and the encoding case
// isolates the share spent writing JSON. Registration through configure gives each case the same
// repetitions and statistics, and main runs them after adding its own flag.
constexpr int kPlans = 10000;

#ifdef NORVIKA_BENCH_FIXTURE

Database& store_db() { return norvika::bench::shared_store(kPlans).db(); }

#else

// Without the shared benchmark store: kPlans plans with their schedules, written in one
// transaction on the store's own connection (through create_plan it would take minutes of
// single-row commits).
class Store {
public:
    Store() {
        // mkdtemp overwrites the six X characters in place, so the path is built in a writable
        // string and dir_ is taken from it only after the call succeeds.
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "norvika-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        auto opened = Database::open(dir_);
        if (!opened) throw std::runtime_error(opened.error());
        db_ = std::move(opened).value();
        fill();
    }
    ~Store() {
        // The database goes first, so that it is not still open when its directory is deleted. The
        // error_code overload keeps a failed removal from throwing out of the destructor.
        db_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    Database& db() { return *db_; }

private:
    void exec(sqlite3* conn, const char* sql) {
        char* msg = nullptr;
        if (sqlite3_exec(conn, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
            // The message belongs to SQLite and is copied before it is freed, since the exception
            // outlives it.
            std::string text = msg ? msg : "?";
            sqlite3_free(msg);
            throw std::runtime_error(text);
        }
    }

    void fill() {
        // Held until fill returns, because conn is borrowed from the guard and the whole
        // transaction runs on it.
        auto guard = db_->lock();
        if (!guard) throw std::runtime_error(guard.error());
        sqlite3* conn = guard.value().conn();
        exec(conn, "BEGIN");
        sqlite3_stmt* plan = nullptr;
        sqlite3_stmt* task = nullptr;
        // Both statements are compiled once and then reset and rebound for each row, which spares
        // parsing the SQL tens of thousands of times.
        sqlite3_prepare_v2(conn,
                           "INSERT INTO plans (sample_name, sample_type, exam_type, "
                           "exam_condition, valid_months, batch_no, standard_code, start_date, "
                           "storage_device, storage_location, quantity) VALUES "
                           "(?1, '原料', ?2, '25℃/60%RH', ?3, ?4, 'GB/T 2024-01', ?5, "
                           "'稳定性试验箱 1', 'A-01-03', 40)",
                           -1, &plan, nullptr);
        sqlite3_prepare_v2(conn,
                           "INSERT INTO tasks (plan_id, month_num, sample_name, batch_no, "
                           "exam_type, standard_code, start_date, check_date) VALUES "
                           "(?1, ?2, ?3, ?4, ?5, 'GB/T 2024-01', ?6, ?7)",
                           -1, &task, nullptr);
        static const int kLongTerm[] = {3, 6, 9, 12, 18, 24};
        static const int kAccelerated[] = {1, 2, 3, 6};
        for (int i = 1; i <= kPlans; ++i) {
            // Every fourth plan is accelerated: 2,500 plans with 4 tasks and 7,500 with 6 make
            // 55,000 tasks in all.
            const bool accelerated = i % 4 == 0;
            std::string name = "阿莫西林胶囊 ";
            name += std::to_string(i);
            std::string batch = "B";
            batch += std::to_string(20240000 + i);
            const std::string exam = accelerated ? "加速" : "长期";
            // Spreads the starts over the year and stays within 1 to 12: i = 11 gives 12, i = 12
            // gives 1.
            const int start_month = 1 + i % 12;
            char start[32];
            std::snprintf(start, sizeof start, "2024-%02d-15", start_month);
            sqlite3_bind_text(plan, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(plan, 2, exam.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(plan, 3, accelerated ? 6 : 24);
            sqlite3_bind_text(plan, 4, batch.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(plan, 5, start, -1, SQLITE_TRANSIENT);
            if (sqlite3_step(plan) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(conn));
            sqlite3_reset(plan);
            // Read before any task is inserted, because each of those inserts replaces the
            // connection's last rowid.
            const sqlite3_int64 plan_id = sqlite3_last_insert_rowid(conn);
            const int* months = accelerated ? kAccelerated : kLongTerm;
            const int count = accelerated ? 4 : 6;
            for (int k = 0; k < count; ++k) {
                // Months counted from January 2024 as zero, so that division gives the year and
                // the remainder the month. A start in November (11) with a check after 3 months
                // gives m = 13, hence 2025-02-15.
                const int m = start_month - 1 + months[k];
                char check[32];
                std::snprintf(check, sizeof check, "%04d-%02d-15", 2024 + m / 12, m % 12 + 1);
                sqlite3_bind_int64(task, 1, plan_id);
                sqlite3_bind_int64(task, 2, months[k]);
                sqlite3_bind_text(task, 3, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(task, 4, batch.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(task, 5, exam.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(task, 6, start, -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(task, 7, check, -1, SQLITE_TRANSIENT);
                if (sqlite3_step(task) != SQLITE_DONE)
                    throw std::runtime_error(sqlite3_errmsg(conn));
                // A statement that has finished must be reset before it takes new bindings for the
                // next row.
                sqlite3_reset(task);
            }
        }
        sqlite3_finalize(plan);
        sqlite3_finalize(task);
        exec(conn, "COMMIT");
    }

    std::filesystem::path dir_;
    // Held by pointer so that it can stay empty until open succeeds and be closed ahead of the
    // directory's removal.
    std::unique_ptr<Database> db_;
};

Database& store_db() {
    // Built on the first call and destroyed at normal exit, which also deletes the temporary
    // directory.
    static Store s;
    return s.db();
}

#endif

// Reads the whole list again just to count it, so it belongs outside a timed loop. A failed read
// counts as 0.
size_t task_count() {
    auto tasks = get_all_tasks(store_db());
    return tasks ? tasks.value().size() : 0;
}

void BM_GetSetting_Body(benchmark::State& state) {
    Database& db = store_db();
    const std::string key = "auto_remind";
    for (auto _ : state) {
        auto value = get_setting(db, key);
        if (!value) state.SkipWithError(value.error().c_str());
        // Keeps the compiler from discarding a result that nothing else uses.
        benchmark::DoNotOptimize(value);
    }
}

void BM_GetSetting_Dispatch(benchmark::State& state) {
    Database& db = store_db();
    // Built once outside the loop, while the decoding of its JSON arguments is repeated inside
    // each dispatch and so is timed.
    CommandRequest request{"get_setting", R"({"key":"auto_remind"})", false};
    for (auto _ : state) {
        auto answer = dispatch_command(request, &db);
        if (!answer || !answer->ok) state.SkipWithError("get_setting failed");
        benchmark::DoNotOptimize(answer);
    }
}

void BM_GetAllTasks_Body(benchmark::State& state) {
    Database& db = store_db();
    for (auto _ : state) {
        auto tasks = get_all_tasks(db);
        if (!tasks) state.SkipWithError(tasks.error().c_str());
        benchmark::DoNotOptimize(tasks);
    }
    // Set after the loop has ended, so the extra read adds nothing to the measured time.
    state.counters["tasks"] = static_cast<double>(task_count());
}

void BM_GetAllTasks_Dispatch(benchmark::State& state) {
    Database& db = store_db();
    CommandRequest request{"get_all_tasks", "{}", false};
    size_t bytes = 0;
    for (auto _ : state) {
        auto answer = dispatch_command(request, &db);
        if (!answer || !answer->ok) state.SkipWithError("get_all_tasks failed");
        bytes = answer->json.size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["json_bytes"] = static_cast<double>(bytes);
}

// The JSON answer alone, from a list read once.
void BM_EncodeAllTasks(benchmark::State& state) {
    // Read before the loop so that only to_json is timed. A failure returns early, before
    // tasks.value() is needed.
    const auto tasks = get_all_tasks(store_db());
    if (!tasks) {
        state.SkipWithError(tasks.error().c_str());
        return;
    }
    for (auto _ : state) {
        std::string json = to_json(tasks.value());
        benchmark::DoNotOptimize(json);
    }
}

// The fastest of the repetitions shows the cost with the least interference from other work
// on the machine; the median is given beside it.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Seven repetitions are reduced to aggregates, with "min" added to the library's own statistics;
// single repetitions are not printed.
void configure(benchmark::internal::Benchmark* b) {
    b->Repetitions(7)->ReportAggregatesOnly(true)->ComputeStatistics("min", fastest);
}

// Body and dispatcher side by side, so that one run gives both figures.
BENCHMARK(BM_GetSetting_Body)->Apply(configure);
BENCHMARK(BM_GetSetting_Dispatch)->Apply(configure);
BENCHMARK(BM_GetAllTasks_Body)->Unit(benchmark::kMillisecond)->Apply(configure);
BENCHMARK(BM_GetAllTasks_Dispatch)->Unit(benchmark::kMillisecond)->Apply(configure);
BENCHMARK(BM_EncodeAllTasks)->Unit(benchmark::kMillisecond)->Apply(configure);

}  // namespace

// Repetitions of the body and of the dispatcher are interleaved at random unless the
// command line says otherwise, so that changing load on the machine falls on both alike.
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Placed right after the program name and ahead of the user's arguments, since the last
    // occurrence of a flag wins. The array it points to lives until main returns.
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    // Initialize removes the flags it recognises and lowers count, so whatever remains beyond the
    // program name is unknown and ends the run before anything is measured.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
