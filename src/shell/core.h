// The running application behind AppHandle: windows, pages, bridges, tray, shared state.
// Lives on the main thread.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/application.h"
#include "shell/context.h"

class QWebEngineProfile;
class QWebChannel;

namespace norvika::shell {

class AssetSchemeHandler;
class Core;

struct AppHandle::Link {
    std::mutex mutex;
    Core* core = nullptr;  // null once the application has ended
};

// Settings of the page's script engine, put into QTWEBENGINE_CHROMIUM_FLAGS before the web
// engine starts; a --js-flags of the user's own there is left as it is.
void tune_web_engine();

// A large answer as the channel carries it: the body as a zlib stream, in base64.
QString compressed_answer(std::string_view body);

// The object the page's bridge client talks to over the web channel, one per window.
class PageBridge : public QObject {
    Q_OBJECT
public:
    PageBridge(Core& core, Window& window);

    // One request: the name and its argument object as JSON text. Answers [ok, json]:
    // the value's JSON text, or the error text as a JSON string. A large answer, and every
    // answer in the packed form, travels compressed (see compressed_answer) as
    // [ok, "", data, form], form being "packed" or "json".
    Q_INVOKABLE QJsonArray call(const QString& name, const QString& args_json);

    Window& window() { return window_; }
    int add_listener(const std::string& event);
    void remove_listener(const std::string& event, int id);
    bool listens(const std::string& event) const;

Q_SIGNALS:
    // A native event for the page: its name and its payload as JSON text.
    void event(const QString& name, const QString& payload_json);

private:
    Core& core_;
    Window& window_;
    int next_listener_ = 1;
    std::map<int, std::string> listeners_;
};

class Core : public QObject {
    Q_OBJECT
public:
    Core(AppContext context, AppBuilder::Services services, SetupHandler setup,
         AppWindowEventHandler window_event, CommandHandler command,
         std::vector<std::string> arguments);
    ~Core() override;

    AppHandle handle() const { return AppHandle(link_); }
    // Creates the configured windows, then runs setup.
    void start();

    Reply call(PageBridge& bridge, std::string_view name, std::string_view args_json);
    Reply builtin(PageBridge& bridge, std::string_view name, const QJsonObject& args);
    void emit_event(const std::string& event, const std::string& payload_json,
                    const std::string* only_label = nullptr);
    void notify(const QString& title, const QString& body);

    Window* window(std::string_view label) const;
    std::vector<Window*> windows() const;
    const AppContext& context() const { return context_; }
    const std::vector<std::string>& arguments() const { return arguments_; }
    QIcon default_window_icon() const;

    std::unique_ptr<Tray> tray;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state;

private:
    void create_window(const WindowConfig& config);
    // A start-up failure's text in an error box titled like the first window, when the
    // platform can show one; answers when the user has closed it.
    void show_start_failure(const std::string& message) const;

    AppContext context_;
    AppBuilder::Services services_;
    SetupHandler setup_;
    AppWindowEventHandler window_event_;
    CommandHandler command_;
    std::vector<std::string> arguments_;
    std::shared_ptr<AppHandle::Link> link_;
    QWebEngineProfile* profile_ = nullptr;
    AssetSchemeHandler* scheme_handler_ = nullptr;
    std::vector<std::unique_ptr<Window>> windows_;
    std::vector<PageBridge*> bridges_;
};

}  // namespace norvika::shell
