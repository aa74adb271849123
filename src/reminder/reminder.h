// The due-task reminder: 10 seconds after start, then at every full hour of local time,
// on a thread of its own. (Contract between the start-up code and the reminder.)
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace norvika {

class Database;

// Where the reminder reports. Implementations post to the main thread; the reminder
// calls them from its own thread and never while it holds the Database lock.
class ReminderSink {
public:
    virtual ~ReminderSink() = default;
    // A desktop notification; a failure to show it is ignored.
    virtual void notify(const std::string& title, const std::string& body) = 0;
    // An event to the page: name and payload as JSON text.
    virtual void emit(const std::string& event, const std::string& payload_json) = 0;
};

// Runs `body` on a thread of its own, left to run until the process ends. Throws
// std::system_error when no thread can be started.
using ThreadStarter = std::function<void(std::function<void()> body)>;

// The program's starter: a detached std::thread.
void start_detached_thread(std::function<void()> body);

// Starts the reminder on a thread from `start`; it runs until the process ends. Throws
// what `start` throws.
void start_reminder(Database& db, std::shared_ptr<ReminderSink> sink,
                    const ThreadStarter& start = start_detached_thread);

}  // namespace norvika
