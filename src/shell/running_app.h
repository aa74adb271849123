// The running application behind AppHandle: its windows with their pages and bridges, the
// tray and the shared state; it routes each call from a page to a built-in service or to
// the program's command handler. Lives on the main thread.
#pragma once

#include <QObject>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/answer_codec.h"
#include "shell/application.h"
#include "shell/context.h"

class QWebEngineProfile;

namespace norvika::shell {

class AssetSchemeHandler;
class PageBridge;
class RunningApp;

struct AppHandle::Link {
    std::mutex mutex;
    RunningApp* app = nullptr;  // null once the application has ended
};

class RunningApp : public QObject {
    Q_OBJECT
public:
    RunningApp(AppContext context, AppBuilder::Services services, SetupHandler setup,
               AppWindowEventHandler window_event, CommandHandler command,
               std::vector<std::string> arguments);
    ~RunningApp() override;

    AppHandle handle() const { return AppHandle(link_); }
    // Creates the configured windows, then runs setup.
    void start();

    // A call from the page of `bridge`: built-ins ("component:command") pass the
    // capability check, the program's own commands the origin check, before they run.
    Reply call(PageBridge& bridge, std::string_view name, std::string_view args_json);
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
    // A window's page that cannot be kept (it fails again after each reload): says why, as
    // a failed start does, and ends the program.
    void give_up(const std::string& reason);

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
