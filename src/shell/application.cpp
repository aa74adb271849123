/*
 * Builds the desktop program and lets the rest of it reach the running application through
 * copyable handles. AppBuilder collects services and handlers, and run hands them to a RunningApp
 * that lives for one event loop. Each AppHandle shares a link to that RunningApp; when there is
 * none, calls do nothing or answer null or an empty value. emit, notify and exit lock the link and
 * post their work to the application's thread, while the other calls use the pointer directly.
 */
#include "shell/application.h"

#include <QApplication>
#include <QTimer>
#include <utility>

#include "shell/origin.h"
#include "shell/running_app.h"
#include "shell/web_engine.h"

namespace norvika::shell {

RunningApp* AppHandle::app() const {
    // Main-thread use only: the application lives as long as the event loop runs there.
    return link_ ? link_->app : nullptr;
}

void AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> object) const {
    // A second object of the same type replaces the first and drops this reference to it, so
    // pointers got earlier from state() may dangle.
    if (RunningApp* c = app()) c->state[type] = std::move(object);
}

void* AppHandle::state_erased(std::type_index type) const {
    RunningApp* c = app();
    if (!c) return nullptr;
    auto it = c->state.find(type);
    return it == c->state.end() ? nullptr : it->second.get();
}

Window* AppHandle::window(std::string_view label) const {
    RunningApp* c = app();
    return c ? c->window(label) : nullptr;
}

std::vector<Window*> AppHandle::windows() const {
    RunningApp* c = app();
    return c ? c->windows() : std::vector<Window*>{};
}

void AppHandle::emit(const std::string& event, const std::string& payload_json) const {
    if (!link_) return;
    // Held across the post, so that link_->app cannot change between the test and invokeMethod, as
    // long as its writer takes the same mutex.
    std::lock_guard lock(link_->mutex);
    if (RunningApp* c = link_->app) {
        // The strings are copied into the closure, since it runs after this call has returned; Qt
        // drops it if c is destroyed first.
        QMetaObject::invokeMethod(
            c, [c, event, payload_json] { c->emit_event(event, payload_json); },
            Qt::QueuedConnection);
    }
}

void AppHandle::notify(const std::string& title, const std::string& body) const {
    if (!link_) return;
    std::lock_guard lock(link_->mutex);
    if (RunningApp* c = link_->app) {
        const QString t = QString::fromStdString(title);
        const QString b = QString::fromStdString(body);
        QMetaObject::invokeMethod(
            c, [c, t, b] { c->notify(t, b); }, Qt::QueuedConnection);
    }
}

void AppHandle::exit(int code) const {
    if (!link_) return;
    std::lock_guard lock(link_->mutex);
    if (RunningApp* c = link_->app) {
        QMetaObject::invokeMethod(
            c, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    }
}

void AppHandle::set_tray(std::unique_ptr<Tray> tray) const {
    if (RunningApp* c = app()) c->tray = std::move(tray);
}

Tray* AppHandle::tray() const {
    RunningApp* c = app();
    return c ? c->tray.get() : nullptr;
}

QIcon AppHandle::default_window_icon() const {
    RunningApp* c = app();
    return c ? c->default_window_icon() : QIcon();
}

const AppContext* AppHandle::context() const {
    RunningApp* c = app();
    return c ? &c->context() : nullptr;
}

const std::vector<std::string>& AppHandle::arguments() const {
    // Static, because the function returns a reference that must outlive the call.
    static const std::vector<std::string> none;
    RunningApp* c = app();
    return c ? c->arguments() : none;
}

AppBuilder& AppBuilder::with_url_opener() {
    services_.url_opener = true;
    return *this;
}

AppBuilder& AppBuilder::with_notifications() {
    services_.notifications = true;
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHandler handler) {
    setup_ = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::on_window_event(AppWindowEventHandler handler) {
    window_event_ = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::command_handler(CommandHandler handler) {
    command_ = std::move(handler);
    return *this;
}

int AppBuilder::run(AppContext context, int& argc, char** argv) {
    // The arguments as the process got them, before Qt takes its own options out.
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);

    // Qt WebEngine accepts custom URL schemes only before the application object exists.
    register_app_scheme();
    tune_web_engine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(context.product_name));
    QApplication::setApplicationVersion(QString::fromStdString(context.version));
    // The program lives in the tray: hiding or closing its last window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    int code = 0;
    {
        // The inner block destroys running while app still exists; context is moved here, after
        // its last use above.
        RunningApp running(std::move(context), services_, setup_, window_event_, command_,
                           std::move(arguments));
        // Waits for the loop's first turn, because an exit requested before exec() has no effect.
        QTimer::singleShot(0, &running, [&running] { running.start(); });
        code = QApplication::exec();
    }
    return code;
}

}  // namespace norvika::shell
