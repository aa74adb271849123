/*
 * Exercises the hourly reminder at three levels: the wait arithmetic on its own, single checks
 * against a fresh store, and the loop or real thread around them. The store tests insert plans,
 * then tasks, through SQL, run a check with a fixed date and compare what a sink recorded. Plans
 * have to come first, since a task copies its columns from its plan's row. Notification and event
 * are counted separately, because a failed notification must not hold back the event. Clock and
 * date are passed in, except in the last test, which waits for a detached thread.
 */
#include "reminder/reminder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "reminder/check.h"
#include "reminder/schedule.h"
#include "store/database.h"
#include "store/operations.h"
#include "store/sqlite.h"
#include "support/env.h"

namespace norvika {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Records what the reminder reported; optionally fails at notifying or runs a hook first.
class RecordingSink : public ReminderSink {
public:
    struct Note {
        std::string title, body;
    };
    struct Event {
        std::string name, payload;
    };

    // The hook runs before anything is recorded, and the note is recorded before the throw, so an
    // attempt that fails still counts in notes.
    void notify(const std::string& title, const std::string& body) override {
        if (on_notify) on_notify();
        notes.push_back({title, body});
        if (fail_notify) throw std::runtime_error("no notification service");
    }
    void emit(const std::string& event, const std::string& payload_json) override {
        events.push_back({event, payload_json});
    }

    std::vector<Note> notes;
    std::vector<Event> events;
    bool fail_notify = false;
    // Empty unless a test sets it; it runs on the thread that calls notify, in the middle of a
    // check.
    std::function<void()> on_notify;
};

// The zone as the C runtime's TZ takes it: a zone name here; on Windows, whose runtime
// knows no zone names, the fixed offset the zone has on the dates these tests use.
std::string runtime_tz(const std::string& zone) {
#ifdef _WIN32
    // In a POSIX TZ string the number is what must be added to local time to get UTC, so zones
    // east of Greenwich carry a minus: UTC+5:30 is written "IST-5:30".
    static const std::pair<const char*, const char*> kOffsets[] = {
        {"UTC", "UTC0"},
        {"Asia/Kolkata", "IST-5:30"},
        {"America/St_Johns", "NST3:30"},  // January: standard time
        {"Asia/Shanghai", "CST-8"},
    };
    for (const auto& [name, offset] : kOffsets) {
        // zone is a std::string, so this compares the text and not the pointers.
        if (zone == name) return offset;
    }
    // A zone missing from the table stops the test, rather than letting it run on with the wrong
    // offset.
    throw std::runtime_error("no fixed offset written down for " + zone);
#else
    return zone;
#endif
}

// Builds a UTC instant by adding durations to midnight of the day, so the result does not depend
// on the TZ setting in force.
Clock::time_point utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    using namespace std::chrono;
    return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

// A fresh store in its own temporary directory.
class ReminderStore : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random numbers in the name keep test processes running at the same time out of each
        // other's folders.
        dir_ = std::filesystem::temp_directory_path() /
               ("norvika-reminder-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
        auto opened = Database::open(dir_);
        ASSERT_TRUE(opened.ok()) << opened.error();
        db_ = std::move(opened).value();
        // Reset here and not only in the field's initializer, because TheSettingDecides calls
        // SetUp again on the same fixture object.
        plans_ = 0;
    }
    void TearDown() override {
        // The database is closed before its folder is removed, as Windows refuses to delete files
        // that are open. The error_code overload keeps a failed removal from throwing.
        db_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Runs SQL under the database lock and lets go of it on return, so a check that follows can
    // take it. It returns void because ASSERT_TRUE needs that; a failure leaves only this helper,
    // not the test that called it.
    void sql(const std::string& text) {
        auto guard = db_->lock();
        ASSERT_TRUE(guard.ok()) << guard.error();
        auto r = execute(guard.value().conn(), text);
        ASSERT_TRUE(r.ok()) << r.error() << " in " << text;
    }

    // The id is counted here, not read back: it holds because the store is fresh and ids start at
    // 1, so plans must be added through this method alone. The name goes into the SQL text as it
    // is and must not contain a single quote.
    int64_t add_plan(const std::string& name, const std::string& status = "active") {
        sql("INSERT INTO plans (sample_name, sample_type, exam_type, valid_months, batch_no, "
            "standard_code, start_date, storage_device, storage_location, quantity, status) "
            "VALUES ('" +
            name + "', '成品', '长期', 24, 'B-" + name +
            "', 'STD-1', '2024-01-01', "
            "'柜1', 'A区', 20, '" +
            status + "')");
        return ++plans_;
    }

    // INSERT ... SELECT takes the sample columns from the plan's row. With a plan id that does not
    // exist the SELECT is empty, so no task is added and no error is raised.
    void add_task(int64_t plan, int64_t month, const std::string& check_date,
                  const std::string& status = "pending") {
        sql("INSERT INTO tasks (plan_id, month_num, sample_name, batch_no, exam_type, "
            "standard_code, start_date, check_date, status) SELECT id, " +
            std::to_string(month) +
            ", sample_name, batch_no, exam_type, standard_code, start_date, '" + check_date +
            "', '" + status + "' FROM plans WHERE id = " + std::to_string(plan));
    }

    void check(RecordingSink& sink, const std::string& today = "2025-03-12") {
        check_due_tasks(db_.get(), sink, [today] { return today; });
    }

    std::filesystem::path dir_;
    std::unique_ptr<Database> db_;
    int64_t plans_ = 0;
};

// The expected waits are 3600 - (minute * 60 + second): for 59:58 that is 3600 - 3598 = 2, and for
// 0:08 it is 3592.
TEST(ReminderWait, SecondsToTheNextFullHour) {
    struct Case {
        int minute, second, wait;
    };
    for (const Case& c : {
             Case{59, 58, 2},                     // 14:59:58
             Case{0, 0, 3600},                    // hh:00:00: a whole hour, never zero
             Case{59, 59, 1},                     // hh:59:59
             Case{0, 8, 3592},                    // the first check after a start at 14:59:58
             Case{0, 1, 3599},                    // a lag that passed one second is taken back
             Case{30, 0, 1800}, Case{59, 60, 1},  // a leap second counts as second 59
         }) {
        EXPECT_EQ(seconds_to_next_hour(c.minute, c.second), c.wait) << c.minute << ":" << c.second;
    }
}

TEST(ReminderWait, ReadsTheLocalClockAndIgnoresTheFraction) {
    struct Case {
        const char* tz;
        Clock::time_point now;
        long long wait;
    };
    for (const Case& c : {
             // Only 1.001 s are left here, but the answer is 2: dropping the fraction rounds the
             // wait up, so a sleeper wakes just after the hour and not before it.
             Case{"UTC", utc(2025, 3, 10, 14, 59, 58, 999), 2},
             Case{"UTC", utc(2025, 3, 10, 15, 0, 0, 400), 3600},
             Case{"UTC", utc(2025, 3, 10, 15, 59, 59), 1},
             // Half-hour zones: the full hour of local time is at half past in UTC.
             Case{"Asia/Kolkata", utc(2025, 3, 10, 14, 59, 58), 1802},
             Case{"Asia/Kolkata", utc(2025, 3, 10, 15, 30, 0), 3600},
             Case{"America/St_Johns", utc(2025, 1, 10, 3, 29, 0), 60},
             Case{"Asia/Shanghai", utc(2025, 3, 10, 6, 59, 58), 2},
         }) {
        // Set anew for each case and gone at the end of the loop body. In Kolkata 14:59:58 UTC is
        // 20:29:58 local, so 30 minutes and 2 seconds remain, which is 1802.
        testing::TimeZoneOverride tz(runtime_tz(c.tz));
        EXPECT_EQ(wait_to_next_hour(c.now).count(), c.wait) << c.tz;
    }
}

// The schedule on a fake clock: started at 14:59:58 local, each check taking 0.4 s.
TEST_F(ReminderStore, ChecksAfterTheFirstDelayThenAtEveryFullHour) {
    testing::TimeZoneOverride tz("UTC");
    // The task is overdue on the fixed date and stays pending, so each check announces it and the
    // hook below runs once per check.
    add_task(add_plan("甲"), 3, "2025-01-01");

    Clock::time_point now = utc(2025, 3, 10, 14, 59, 58);
    std::vector<long long> sleeps;
    std::vector<Clock::time_point> checks;
    RecordingSink sink;
    // Stands in for the length of a check: the start time is noted first, then the fake clock
    // moves on by 0.4 s.
    sink.on_notify = [&] {
        checks.push_back(now);
        now += 400ms;
    };
    const ReminderEnv env{
        [&] { return now; },
        [&](std::chrono::milliseconds d) {
            // The eighth request is refused without being recorded, and that ends the loop;
            // otherwise the scheduler would go on for ever on the fake clock.
            if (sleeps.size() == 7) return false;
            sleeps.push_back(d.count());
            now += d;
            return true;
        },
        [] { return std::string("2025-03-12"); },
    };
    // The first check falls at 15:00:08 and ends at 15:00:08.4, so the next wait is 3592 s, to
    // 16:00:00.4. The third check ends at 17:00:01.2, where second 1 gives 3599 s and brings the
    // fourth back to 18:00:00.2.
    reminder_scheduler(db_.get(), sink, env, 10s);

    // The lag of 0.4 s per check passes a whole second every third hour, and the wait
    // takes it back.
    EXPECT_EQ(sleeps, (std::vector<long long>{10'000, 3'592'000, 3'600'000, 3'599'000, 3'600'000,
                                              3'599'000, 3'600'000}));
    ASSERT_EQ(checks.size(), 7u);
    EXPECT_EQ(checks[0], utc(2025, 3, 10, 15, 0, 8));
    for (size_t i = 1; i < checks.size(); ++i) {
        // Each check runs within about a second after its full hour.
        const auto hour = utc(2025, 3, 10, 15 + static_cast<int>(i), 0, 0);
        EXPECT_GE(checks[i], hour) << i;
        EXPECT_LT(checks[i], hour + 1s) << i;
    }
}

TEST_F(ReminderStore, TheSettingDecides) {
    struct Case {
        const char* update;  // SQL run on a store with one due task
        bool announced;
    };
    for (const Case& c : {
             Case{"UPDATE settings SET value = 'true' WHERE key = 'auto_remind'", true},
             Case{"UPDATE settings SET value = 'false' WHERE key = 'auto_remind'", false},
             Case{"UPDATE settings SET value = 'TRUE' WHERE key = 'auto_remind'", false},
             Case{"UPDATE settings SET value = 'True' WHERE key = 'auto_remind'", false},
             Case{"UPDATE settings SET value = ' true' WHERE key = 'auto_remind'", false},
             Case{"UPDATE settings SET value = 'true ' WHERE key = 'auto_remind'", false},
             Case{"UPDATE settings SET value = '' WHERE key = 'auto_remind'", false},
             // The column keeps a number as the text "1", which is not "true".
             Case{"UPDATE settings SET value = 1 WHERE key = 'auto_remind'", false},
             // No row, or a value that is not text: reminders count as on.
             Case{"DELETE FROM settings WHERE key = 'auto_remind'", true},
             Case{"UPDATE settings SET value = X'74727565' WHERE key = 'auto_remind'", true},
         }) {
        // Each case needs a store of its own, since the update before it may have changed or
        // deleted the settings row. The fixture's methods are called by hand because the cases
        // share one test.
        TearDown();
        SetUp();
        add_task(add_plan("甲"), 3, "2025-03-01");
        sql(c.update);
        RecordingSink sink;
        check(sink);
        EXPECT_EQ(sink.notes.size(), c.announced ? 1u : 0u) << c.update;
        EXPECT_EQ(sink.events.size(), c.announced ? 1u : 0u) << c.update;
    }
}

TEST_F(ReminderStore, AnnouncesTheDueTasksOrderedByCheckDate) {
    const int64_t a = add_plan("阿莫西林胶囊");
    // The double quotes in the name show up escaped in the JSON payload below.
    const int64_t b = add_plan("维生素C \"片\"");
    // Inserted out of date order on purpose: the tasks get ids 1, 2 and 3, but by check date they
    // must come out as 2, 3, 1. The one dated today counts as due.
    add_task(a, 12, "2025-03-12");
    add_task(b, 1, "2025-03-01");
    add_task(a, 6, "2025-03-05");

    RecordingSink sink;
    check(sink, "2025-03-12");

    ASSERT_EQ(sink.notes.size(), 1u);
    EXPECT_EQ(sink.notes[0].title, "Norvika");
    EXPECT_EQ(sink.notes[0].body, "当前有 3 个待取样任务");
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].name, "show-reminder");
    // Compared as text and not parsed, so the order of the keys and the absence of spaces are
    // fixed too.
    EXPECT_EQ(
        sink.events[0].payload,
        "[{\"id\":2,\"plan_id\":2,\"sample_name\":\"维生素C \\\"片\\\"\","
        "\"batch_no\":\"B-维生素C \\\"片\\\"\",\"month_num\":1,\"check_date\":\"2025-03-01\"},"
        "{\"id\":3,\"plan_id\":1,\"sample_name\":\"阿莫西林胶囊\",\"batch_no\":"
        "\"B-阿莫西林胶囊\",\"month_num\":6,\"check_date\":\"2025-03-05\"},"
        "{\"id\":1,\"plan_id\":1,\"sample_name\":\"阿莫西林胶囊\",\"batch_no\":"
        "\"B-阿莫西林胶囊\",\"month_num\":12,\"check_date\":\"2025-03-12\"}]");
}

TEST_F(ReminderStore, LeavesOutWhatIsNotDue) {
    const int64_t active = add_plan("进行");
    add_task(active, 1, "2025-03-12");              // due today
    add_task(active, 2, "2025-03-13");              // tomorrow
    add_task(active, 3, "2025-03-01", "sampled");   // already sampled
    add_task(active, 6, "2025-02-01", "reported");  // already reported
    // This task and the next are pending and past their date; only the status of their plan keeps
    // them out.
    add_task(add_plan("关闭", "closed"), 1, "2025-03-01");
    add_task(add_plan("废止", "disabled"), 1, "2025-03-01");

    RecordingSink sink;
    check(sink, "2025-03-12");

    ASSERT_EQ(sink.events.size(), 1u);
    const auto list = nlohmann::json::parse(sink.events[0].payload);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["check_date"], "2025-03-12");
    EXPECT_EQ(list[0]["month_num"], 1);
    EXPECT_EQ(sink.notes.at(0).body, "当前有 1 个待取样任务");
}

TEST_F(ReminderStore, NothingDueNothingReported) {
    add_task(add_plan("甲"), 3, "2025-03-13");
    RecordingSink sink;
    check(sink, "2025-03-12");
    EXPECT_TRUE(sink.notes.empty());
    EXPECT_TRUE(sink.events.empty());
}

// The reminder's own read: the due columns, sorted by check date, under the lock.
TEST_F(ReminderStore, ReadsTheDueColumnsSortedByCheckDate) {
    const int64_t p = add_plan("阿莫西林胶囊");
    // The dates run backwards against the ids, so reading in insertion order would fail. The
    // fourth task lies one day after the date asked for, which leaves three.
    add_task(p, 3, "2000-01-09");
    add_task(p, 6, "2000-01-08");
    add_task(p, 9, "2000-01-07");
    add_task(p, 12, "2001-01-02");
    const auto due = read_due_tasks(*db_, "2001-01-01");
    ASSERT_TRUE(due.has_value());
    ASSERT_EQ(due->size(), 3u);
    EXPECT_EQ(due->at(0).check_date, "2000-01-07");
    EXPECT_EQ(due->at(0).month_num, 9);
    EXPECT_EQ(due->at(0).plan_id, p);
    EXPECT_EQ(due->at(0).sample_name, "阿莫西林胶囊");
    EXPECT_EQ(due->at(0).batch_no, "B-阿莫西林胶囊");
}

TEST_F(ReminderStore, ARowThatCannotBeReadIsLeftOut) {
    const int64_t p = add_plan("甲");
    add_task(p, 3, "2025-03-01");
    add_task(p, 6, "2025-03-02");
    // SQLite keeps text that is no number even in an integer column, so the row stays in the table
    // and fails only when it is read. The notification must count the rows that were read, here 1,
    // not those that matched.
    sql("UPDATE tasks SET month_num = 'six' WHERE id = 2");
    RecordingSink sink;
    check(sink);
    ASSERT_EQ(sink.events.size(), 1u);
    const auto list = nlohmann::json::parse(sink.events[0].payload);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], 1);
    EXPECT_EQ(sink.notes.at(0).body, "当前有 1 个待取样任务");
}

TEST_F(ReminderStore, AFailedNotificationStillSendsTheEvent) {
    add_task(add_plan("甲"), 3, "2025-03-01");
    RecordingSink sink;
    sink.fail_notify = true;
    check(sink);
    EXPECT_EQ(sink.notes.size(), 1u);
    EXPECT_EQ(sink.events.size(), 1u);
}

TEST_F(ReminderStore, ReportsWithoutHoldingTheLock) {
    add_task(add_plan("甲"), 3, "2025-03-01");
    RecordingSink sink;
    bool read_from_other_thread = false;
    // A command on another thread must get the lock while the reminder reports; if the
    // reminder still held it, this would never return.
    sink.on_notify = [&] {
        // launch::async forces a second thread; a deferred call would run inside get() on the
        // reporting thread and prove nothing about other threads. The flag starts as false, so a
        // hook that never ran fails the test as well.
        read_from_other_thread = std::async(std::launch::async, [&] {
                                     return get_setting(*db_, "auto_remind").ok();
                                 }).get();
    };
    check(sink);
    EXPECT_TRUE(read_from_other_thread);
}

TEST_F(ReminderStore, ABrokenLockOrNoDatabaseEndsTheCheckQuietly) {
    add_task(add_plan("甲"), 3, "2025-03-01");
    RecordingSink sink;
    check_due_tasks(nullptr, sink, [] { return std::string("2025-03-12"); });
    // Marked only after the task is in, since sql() needs a working lock. The due task matters:
    // without it, an empty sink would say nothing about the lock.
    db_->mark_poisoned();
    check(sink);
    EXPECT_TRUE(sink.notes.empty());
    EXPECT_TRUE(sink.events.empty());
}

// The whole text has to be a plain count of milliseconds, zero included. A sign, a unit or a
// leading space makes it fall back to ten seconds, as does no text at all.
TEST(ReminderFirstDelay, TenSecondsUnlessTheTestSettingNamesAnother) {
    EXPECT_EQ(reminder_first_delay(nullptr), 10s);
    EXPECT_EQ(reminder_first_delay(""), 10s);
    EXPECT_EQ(reminder_first_delay("250"), 250ms);
    EXPECT_EQ(reminder_first_delay("0"), 0ms);
    EXPECT_EQ(reminder_first_delay("-5"), 10s);
    EXPECT_EQ(reminder_first_delay("12ms"), 10s);
    EXPECT_EQ(reminder_first_delay(" 12"), 10s);
}

// The thread itself, with the first delay shortened through the test setting.
TEST_F(ReminderStore, TheStartedThreadReportsAfterTheFirstDelay) {
    // No date is passed to start_reminder, so the task is dated far enough back to be due on
    // whatever day the test runs.
    add_task(add_plan("甲"), 3, "2000-01-01");

    // Filled by the reminder's thread and read by the test's, hence the mutex around both lists.
    // Only emit wakes the waiter: the notification comes before the event, so once an event is
    // there its body is too.
    struct SignallingSink : ReminderSink {
        void notify(const std::string&, const std::string& body) override {
            std::lock_guard lock(m);
            bodies.push_back(body);
        }
        void emit(const std::string& event, const std::string&) override {
            std::lock_guard lock(m);
            events.push_back(event);
            cv.notify_all();
        }
        std::mutex m;
        std::condition_variable cv;
        std::vector<std::string> bodies, events;
    };
    // Shared ownership, so the sink can live on with the thread after the test has returned.
    auto sink = std::make_shared<SignallingSink>();

    // The detached thread outlives the test: the store stays open until the process ends.
    static std::unique_ptr<Database> kept;
    // db_ is null from here on, so TearDown's reset closes nothing under the running thread.
    kept = std::move(db_);
    {
        testing::EnvOverride delay("NORVIKA_REMINDER_FIRST_DELAY_MS", "50");
        start_reminder(*kept, sink);
    }

    std::unique_lock lock(sink->m);
    // The predicate is tested before sleeping, so an event sent before this point is not missed.
    // Sixty seconds is only a ceiling for slow machines. The lock is held again on return, which
    // covers the reads below.
    ASSERT_TRUE(sink->cv.wait_for(lock, 60s, [&] { return !sink->events.empty(); }));
    EXPECT_EQ(sink->events.front(), "show-reminder");
    EXPECT_EQ(sink->bodies.front(), "当前有 1 个待取样任务");
}

}  // namespace
}  // namespace norvika
