/*
 * Brings the application up and answers its window and tray events. setup opens the store,
 * registers it with the application, builds the tray and starts the reminder thread last; a
 * failure to open the store or start the thread is returned as a SetupFailure. Closing a window
 * merely hides it, so the tray's menu is the way to show the main window again or to quit.
 */
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "app/app.h"
#include "reminder/reminder.h"
#include "store/database.h"
#include "text/json_string.h"

namespace norvika {
namespace {

// Carries the reminder's notifications and events to the main thread through the
// application handle; holds the Database so that it outlives the reminder thread.
class ShellReminderSink : public ReminderSink {
public:
    ShellReminderSink(shell::AppHandle app, std::shared_ptr<Database> db)
        : app_(std::move(app)), db_(std::move(db)) {}
    void notify(const std::string& title, const std::string& body) override {
        app_.notify(title, body);
    }
    void emit(const std::string& event, const std::string& payload_json) override {
        app_.emit(event, payload_json);
    }

private:
    shell::AppHandle app_;
    std::shared_ptr<Database> db_;
};

}  // namespace

std::optional<shell::SetupFailure> start_reminder_thread(shell::AppHandle app,
                                                         const std::shared_ptr<Database>& db,
                                                         const ThreadStarter& start) {
    // std::thread throws std::system_error when the system gives no thread; other exceptions pass
    // through to the caller.
    try {
        start_reminder(*db, std::make_shared<ShellReminderSink>(std::move(app), db), start);
    } catch (const std::system_error&) {
        return shell::SetupFailure{"failed to spawn thread", 1};
    }
    return std::nullopt;
}

// Compares whole arguments, so "--flag1=1" does not count.
bool has_start_hidden_switch(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments) {
        if (argument == "--flag1") return true;
    }
    return false;
}

std::string database_failure_message(std::string_view error) {
    return "failed to initialize database: " + json_string(error);
}

std::optional<shell::SetupFailure> setup(shell::AppHandle& app) {
    auto opened = Database::open();
    if (!opened) return shell::SetupFailure{database_failure_message(opened.error()), 1};
    // Shared from here on: the application state and the reminder's sink each hold the store.
    std::shared_ptr<Database> db(std::move(opened).value());
    // handle_command fetches the store through app.state<Database>(), so it is registered under
    // this type.
    app.manage<Database>(db);

    const std::string product =
        app.context() ? app.context()->product_name : std::string("Norvika");
    // The menu callback captures a copy of the handle, because it runs after setup's reference
    // parameter is gone.
    app.set_tray(std::make_unique<shell::Tray>(
        app.default_window_icon(), product,
        std::vector<shell::MenuItem>{{"show", "显示窗口"}, {"quit", "退出"}},
        [app](const std::string& id) { on_tray_menu_event(app, id); }));

    if (has_start_hidden_switch(app.arguments())) {
        if (shell::Window* window = app.window("main")) window->hide();
    }

    return start_reminder_thread(app, db, start_detached_thread);
}

void on_window_event(const shell::AppHandle&, shell::Window& window, shell::WindowEvent& event) {
    if (event.kind == shell::WindowEvent::Kind::close_requested) {
        // Without this the close would go ahead, and the tray's "show" would have no hidden window
        // to bring back.
        event.prevent_close();
        window.hide();
    }
}

void on_tray_menu_event(const shell::AppHandle& app, const std::string& id) {
    // The ids are those given to the menu in setup; any other id does nothing.
    if (id == "show") {
        if (shell::Window* window = app.window("main")) {
            window->show();
            window->activateWindow();
        }
    } else if (id == "quit") {
        app.exit(0);
    }
}

}  // namespace norvika
