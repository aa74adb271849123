/*
 * Runs the commands the shell itself offers to the page: event listeners, opening addresses,
 * notifications, and questions about the application and its window. run_builtin looks the name up
 * in kBuiltins, checks that its service was switched on in the AppBuilder, and passes a Call with
 * the caller's bridge and arguments to the row's function. That function checks the arguments it
 * needs and answers a Reply: JSON text on success, or an error. Listeners live in the caller's
 * PageBridge, while events and notifications go through RunningApp.
 */
#include "shell/builtins.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <optional>
#include <string>

#include "shell/bridge.h"
#include "shell/running_app.h"
#include "shell/window.h"
#include "text/json_string.h"

namespace norvika::shell {
namespace {

std::string to_json(const QJsonValue& value) {
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString();
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString();
    // A bare value: wrap it in an array and take the brackets off again.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // QJsonDocument holds only an object or an array at the top. For the text hi the array is
    // ["hi"], 6 characters, and mid(1, 4) keeps "hi" with its quotes. A missing payload is
    // undefined, which the array stores as null.
    return text.mid(1, text.size() - 2).toStdString();
}

bool is_external_link(const QUrl& url) {
    // QUrl gives the scheme in lower case, so "HTTPS:" matches too.
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("mailto") || scheme == QLatin1String("tel");
}

Reply boolean(bool value) { return Reply::value(value ? "true" : "false"); }

// One call of a built-in: who calls, and with what.
struct Call {
    // References and a view, valid only while the command runs; a function must not keep them.
    RunningApp& app;
    PageBridge& bridge;
    std::string_view name;
    const QJsonObject& args;

    Window& window() const { return bridge.window(); }
    std::optional<QString> text_arg(const char* key) const {
        // A missing key and a value of another type look the same to the caller; an empty string
        // counts as present.
        const QJsonValue v = args.value(QLatin1String(key));
        if (!v.isString()) return std::nullopt;
        return v.toString();
    }
    Reply missing(const char* key) const {
        return Reply::error("invalid args `" + std::string(key) + "` for command `" +
                            std::string(name) + "`: missing or not of the expected type");
    }
};

// The service a built-in belongs to; it answers only when the application was built with it.
enum class Service { always, url_opener, notifications };

struct Builtin {
    std::string_view name;
    Service service;
    Reply (*run)(const Call&);
};

Reply listen(const Call& c) {
    const auto event = c.text_arg("event");
    if (!event) return c.missing("event");
    // The id is what the page must hand back, with the same event name, to unlisten.
    return Reply::value(std::to_string(c.bridge.add_listener(event->toStdString())));
}

Reply unlisten(const Call& c) {
    const auto event = c.text_arg("event");
    if (!event) return c.missing("event");
    // Tested first, since toInt() would turn a missing id into 0. A fraction such as 1.5 passes
    // and also becomes 0, which matches no listener, as ids start at 1.
    if (!c.args.value(QLatin1String("id")).isDouble()) return c.missing("id");
    c.bridge.remove_listener(event->toStdString(), c.args.value(QLatin1String("id")).toInt());
    return Reply::value("null");
}

Reply emit_all(const Call& c) {
    const auto event = c.text_arg("event");
    if (!event) return c.missing("event");
    c.app.emit_event(event->toStdString(), to_json(c.args.value(QLatin1String("payload"))));
    return Reply::value("null");
}

Reply emit_to(const Call& c) {
    const auto event = c.text_arg("event");
    if (!event) return c.missing("event");
    const std::string payload = to_json(c.args.value(QLatin1String("payload")));
    const auto target = c.text_arg("target");
    if (!target) return c.missing("target");
    const std::string label = target->toStdString();
    // label is a local, so emit_event must not keep its address; emit_all passes no label.
    c.app.emit_event(event->toStdString(), payload, &label);
    return Reply::value("null");
}

Reply open_url(const Call& c) {
    const auto text = c.text_arg("url");
    if (!text) return c.missing("url");
    // Strict mode makes a malformed address, such as one with a raw space, invalid instead of
    // repairing it.
    const QUrl url(*text, QUrl::StrictMode);
    // Only addresses for a browser, a mail program or a telephone: never a local file or a
    // program.
    if (!url.isValid() || !is_external_link(url)) {
        return Reply::error("opener:open_url refuses \"" + text->toStdString() +
                            "\": only http, https, mailto and tel addresses can be opened");
    }
    if (!QDesktopServices::openUrl(url))
        return Reply::error("failed to open \"" + text->toStdString() + "\"");
    return Reply::value("null");
}

Reply notify(const Call& c) {
    const auto title = c.text_arg("title");
    if (!title) return c.missing("title");
    // Unlike the title, the body is optional: missing or not text, it becomes an empty string.
    c.app.notify(*title, c.text_arg("body").value_or(QString()));
    return Reply::value("null");
}

// Reply::value takes finished JSON text, so a row that answers a string goes through json_string
// or writes its own quotes, as "granted" does. A new command needs a row here, under a name no
// other row has.
const Builtin kBuiltins[] = {
    {"event:listen", Service::always, listen},
    {"event:unlisten", Service::always, unlisten},
    {"event:emit", Service::always, emit_all},
    {"event:emit_to", Service::always, emit_to},
    {"opener:open_url", Service::url_opener, open_url},
    {"notification:is_permission_granted", Service::notifications,
     [](const Call&) { return Reply::value("true"); }},
    {"notification:request_permission", Service::notifications,
     [](const Call&) { return Reply::value("\"granted\""); }},
    {"notification:notify", Service::notifications, notify},
    {"app:name", Service::always,
     [](const Call& c) { return Reply::value(json_string(c.app.context().product_name)); }},
    {"app:version", Service::always,
     [](const Call& c) { return Reply::value(json_string(c.app.context().version)); }},
    {"app:identifier", Service::always,
     [](const Call& c) { return Reply::value(json_string(c.app.context().identifier)); }},
    {"app:shell_version", Service::always,
     [](const Call&) { return Reply::value(json_string(qVersion())); }},
    {"window:label", Service::always,
     [](const Call& c) { return Reply::value(json_string(c.window().label())); }},
    {"window:title", Service::always,
     [](const Call& c) {
         return Reply::value(json_string(c.window().windowTitle().toStdString()));
     }},
    {"window:is_visible", Service::always,
     [](const Call& c) { return boolean(c.window().isVisible()); }},
    {"window:is_focused", Service::always,
     [](const Call& c) { return boolean(c.window().isActiveWindow()); }},
    {"window:is_maximized", Service::always,
     [](const Call& c) { return boolean(c.window().isMaximized()); }},
    {"window:is_minimized", Service::always,
     [](const Call& c) { return boolean(c.window().isMinimized()); }},
    {"window:is_fullscreen", Service::always,
     [](const Call& c) { return boolean(c.window().isFullScreen()); }},
    {"window:inner_size", Service::always,
     [](const Call& c) {
         // Sizes are in Qt's device-independent pixels.
         return Reply::value(
             to_json(QJsonObject{{"width", c.window().width()}, {"height", c.window().height()}}));
     }},
    {"window:toggle_maximize", Service::always,
     [](const Call& c) {
         Window& w = c.window();
         // Both calls also make a hidden window visible.
         w.isMaximized() ? w.showNormal() : w.showMaximized();
         return Reply::value("null");
     }},
};

bool provided(Service service, const AppBuilder::Services& services) {
    switch (service) {
        case Service::always:
            return true;
        case Service::url_opener:
            return services.url_opener;
        case Service::notifications:
            return services.notifications;
    }
    // Reached only by a value outside the enum; without a default label, compilers can warn when a
    // new Service has no case.
    return false;
}

}  // namespace

Reply run_builtin(RunningApp& app, const AppBuilder::Services& services, PageBridge& bridge,
                  std::string_view name, const QJsonObject& args) {
    for (const Builtin& builtin : kBuiltins) {
        // A name whose service is off falls through to the same error as an unknown name.
        if (builtin.name == name && provided(builtin.service, services)) {
            return builtin.run(Call{app, bridge, name, args});
        }
    }
    return Reply::error("built-in command " + std::string(name) +
                        " is not available in this program");
}

}  // namespace norvika::shell
