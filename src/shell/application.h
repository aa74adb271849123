// The desktop shell that carries the program: an application builder and the handle to the
// running application (running_app.h). It knows windows, pages,
// the tray, events and built-in services, and nothing of what the program keeps.
#pragma once

#include <QIcon>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "shell/answer_codec.h"
#include "shell/context.h"
#include "shell/tray.h"
#include "shell/window.h"

namespace norvika::shell {

class RunningApp;

// Cheap to copy; usable from any thread for emit, notify and exit. The rest (windows,
// tray, shared state) belongs to the main thread.
class AppHandle {
public:
    AppHandle() = default;

    // Registers an object of the program's own as shared state, one per type.
    template <class T>
    void manage(std::shared_ptr<T> object) {
        manage_erased(typeid(T), std::static_pointer_cast<void>(std::move(object)));
    }
    // The registered object of type T, or null.
    template <class T>
    T* state() const {
        return static_cast<T*>(state_erased(typeid(T)));
    }

    Window* window(std::string_view label) const;
    std::vector<Window*> windows() const;

    // Sends an event to the page of every window that listens for it. Any thread.
    void emit(const std::string& event, const std::string& payload_json) const;
    // Shows a desktop notification through the tray; silently nothing without a tray. Any thread.
    void notify(const std::string& title, const std::string& body) const;
    // Ends the event loop; the process then ends with `code`. Any thread.
    void exit(int code) const;

    // Attaches the tray icon; the application keeps it for the rest of the run.
    void set_tray(std::unique_ptr<Tray> tray) const;
    Tray* tray() const;

    QIcon default_window_icon() const;
    const AppContext* context() const;
    const std::vector<std::string>& arguments() const;

private:
    friend class RunningApp;
    struct Link;
    explicit AppHandle(std::shared_ptr<Link> link) : link_(std::move(link)) {}
    void manage_erased(std::type_index type, std::shared_ptr<void> object) const;
    void* state_erased(std::type_index type) const;
    RunningApp* app() const;

    std::shared_ptr<Link> link_;
};

// Why setup stopped the program: the message for standard error and the exit code.
struct SetupFailure {
    std::string message;
    int exit_code = 1;
};

using SetupHandler = std::function<std::optional<SetupFailure>(AppHandle&)>;
using AppWindowEventHandler = std::function<void(const AppHandle&, Window&, WindowEvent&)>;
// Answers a call of one of the program's own commands (a name without ':').
using CommandHandler =
    std::function<Reply(const AppHandle&, std::string_view name, std::string_view args_json)>;

class AppBuilder {
public:
    // Built-in service: opening an address with the system's default handler, also for
    // links with target "_blank" to http, https, mailto and tel.
    AppBuilder& with_url_opener();
    // Built-in service: desktop notifications (through the tray icon).
    AppBuilder& with_notifications();
    AppBuilder& setup(SetupHandler handler);
    AppBuilder& on_window_event(AppWindowEventHandler handler);
    AppBuilder& command_handler(CommandHandler handler);

    // Creates the Qt application, runs the event loop until exit and answers its code.
    // When the loop is ready every configured window is created and starts loading its
    // page; then the setup handler runs.
    int run(AppContext context, int& argc, char** argv);

    struct Services {
        bool url_opener = false;
        bool notifications = false;
    };

private:
    Services services_;
    SetupHandler setup_;
    AppWindowEventHandler window_event_;
    CommandHandler command_;
};

}  // namespace norvika::shell
