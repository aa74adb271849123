// The reminder's thread: the schedule on the real clock, sleep and local date.
#include "reminder/reminder.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/platform.h"
#include "reminder/schedule.h"

namespace norvika {

void start_detached_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

void start_reminder(Database& db, std::shared_ptr<ReminderSink> sink, const ThreadStarter& start) {
    // Read on the calling thread, before the new one exists.
    const auto first_delay = reminder_first_delay(std::getenv("NORVIKA_REMINDER_FIRST_DELAY_MS"));
    // The closure shares ownership of the sink but holds only a bare pointer to db, so the
    // Database must outlive a thread that the default starter detaches and nothing joins.
    start([db = &db, sink = std::move(sink), first_delay] {
        // Outlives the scheduler's reference to it, as both stay within this call.
        const ReminderEnv env{
            [] { return std::chrono::system_clock::now(); },
            [](std::chrono::milliseconds d) {
                std::this_thread::sleep_for(d);
                return true;
            },
            [] { return local_today(); },
        };
        reminder_scheduler(db, *sink, env, first_delay);
    });
}

}  // namespace norvika
