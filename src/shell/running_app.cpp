#include "shell/running_app.h"

#include <QApplication>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QMessageBox>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdio>
#include <optional>
#include <utility>

#include "shell/bridge.h"
#include "shell/builtins.h"
#include "shell/origin.h"
#include "shell/page_watch.h"
#include "shell/scheme.h"

namespace norvika::shell {

RunningApp::RunningApp(AppContext context, AppBuilder::Services services, SetupHandler setup,
                       AppWindowEventHandler window_event, CommandHandler command,
                       std::vector<std::string> arguments)
    : context_(std::move(context)),
      services_(services),
      setup_(std::move(setup)),
      window_event_(std::move(window_event)),
      command_(std::move(command)),
      arguments_(std::move(arguments)),
      link_(std::make_shared<AppHandle::Link>()) {
    link_->app = this;
}

RunningApp::~RunningApp() {
    {
        std::lock_guard lock(link_->mutex);
        link_->app = nullptr;
    }
    tray.reset();
    // Pages before their profile, the profile before its scheme handler.
    bridges_.clear();
    windows_.clear();
    delete profile_;
    delete scheme_handler_;
}

void RunningApp::start() {
    scheme_handler_ = new AssetSchemeHandler(context_.assets);
    // Windows that start visible are shown once the page's script is in the web view.
    connect(scheme_handler_, &AssetSchemeHandler::script_delivered, this, [this] {
        for (auto& window : windows_) window->page_ready();
    });
    profile_ = new QWebEngineProfile(QString::fromStdString(context_.identifier));
    profile_->installUrlSchemeHandler(kAppScheme, scheme_handler_);
    for (const auto& config : context_.windows) create_window(config);

    if (setup_) {
        AppHandle app = handle();
        if (std::optional<SetupFailure> failure = setup_(app)) {
            for (auto& window : windows_) window->hide();
            std::fprintf(stderr, "%s\n", failure->message.c_str());
            std::fflush(stderr);
            show_start_failure(failure->message);
            QCoreApplication::exit(failure->exit_code);
        }
    }
}

void RunningApp::show_start_failure(const std::string& message) const {
    // Started from a desktop the program has no console: the text must be seen there too.
    // On a platform that shows nothing (offscreen, minimal) there is nobody to close a box.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
    const QString title = QString::fromStdString(
        context_.windows.empty() ? context_.product_name : context_.windows.front().title);
    QMessageBox box(QMessageBox::Critical, title, QString::fromStdString(message), QMessageBox::Ok);
    box.setWindowIcon(default_window_icon());
    // The user may want to pass the text on: it can be selected and copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

void RunningApp::give_up(const std::string& reason) {
    // As a failed start: the reason on standard error and in an error box, then the end.
    // Nothing is lost: the store lives on this side, not in the page.
    for (auto& window : windows_) window->hide();
    std::fprintf(stderr, "%s\n", reason.c_str());
    std::fflush(stderr);
    show_start_failure(reason);
    QCoreApplication::exit(1);
}

void RunningApp::create_window(const WindowConfig& config) {
    auto window = std::make_unique<Window>(config, [this](Window& w, WindowEvent& e) {
        if (window_event_) window_event_(handle(), w, e);
    });
    window->setWindowIcon(default_window_icon());
    auto* view = new QWebEngineView(window.get());
    ExternalOpener open_external;
    if (services_.url_opener)
        open_external = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    auto* page = new WebPage(profile_, view, std::move(open_external));
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    // Script opens a window only on a user's action (a click, a key); without one the engine
    // answers window.open with null and makes no page for it.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    view->setPage(page);
    auto* channel = new QWebChannel(page);
    auto* bridge = new PageBridge(*this, *window);
    channel->registerObject(QStringLiteral("bridge"), bridge);
    page->setWebChannel(channel);
    bridges_.push_back(bridge);
    window->set_web_view(view);
    const QUrl home = app_url(config.start_address);
    new PageWatch(*page, home, {web_channel_script(), origin_guard_script()},
                  [this](const std::string& reason) { give_up(reason); });
    view->load(home);
    // Drawing a window for the first time keeps the main thread busy for a while; shown at
    // once it holds up the page's load, which needs that thread to hand over the page's
    // files. Shown when the page's script has arrived, the drawing overlaps the page's own
    // start-up. The end of the load shows it at the latest.
    if (config.visible) {
        window->show_when_page_ready();
        Window* shown = window.get();
        connect(page, &QWebEnginePage::loadFinished, shown, [shown] { shown->page_ready(); });
    }
    windows_.push_back(std::move(window));
}

Window* RunningApp::window(std::string_view label) const {
    for (const auto& window : windows_) {
        if (window->label() == label) return window.get();
    }
    return nullptr;
}

std::vector<Window*> RunningApp::windows() const {
    std::vector<Window*> out;
    for (const auto& window : windows_) out.push_back(window.get());
    return out;
}

QIcon RunningApp::default_window_icon() const {
    const RgbaImage& icon = context_.default_window_icon;
    if (icon.rgba.size() < static_cast<std::size_t>(icon.width) * icon.height * 4 ||
        icon.width <= 0)
        return {};
    QImage image(icon.rgba.data(), icon.width, icon.height, icon.width * 4,
                 QImage::Format_RGBA8888);
    return QIcon(QPixmap::fromImage(image.copy()));
}

void RunningApp::emit_event(const std::string& event, const std::string& payload_json,
                            const std::string* only_label) {
    const QString name = QString::fromStdString(event);
    const QString payload = QString::fromStdString(payload_json);
    for (PageBridge* bridge : bridges_) {
        if (only_label && bridge->window().label() != *only_label) continue;
        if (bridge->listens(event)) Q_EMIT bridge->event(name, payload);
    }
}

void RunningApp::notify(const QString& title, const QString& body) {
    if (tray) tray->show_message(title, body);
}

Reply RunningApp::call(PageBridge& bridge, std::string_view name, std::string_view args_json) {
    const QWebEngineView* view = bridge.window().web_view();
    const bool local = view && is_app_origin(view->page()->url());
    // Built-in commands are "component:command"; the program's own commands have no ':'.
    if (name.find(':') != std::string_view::npos) {
        const auto verdict = context_.capabilities.check(name, bridge.window().label(), local);
        if (verdict != CapabilitySet::Verdict::allowed) {
            return Reply::error(CapabilitySet::refusal(verdict, name, bridge.window().label()));
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(
            QByteArray(args_json.data(), static_cast<qsizetype>(args_json.size())), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            return Reply::error("invalid args for command " + std::string(name) +
                                ": expected a JSON object");
        }
        return run_builtin(*this, services_, bridge, name, doc.object());
    }
    if (const auto verdict = CapabilitySet::check_own(local);
        verdict != CapabilitySet::Verdict::allowed) {
        return Reply::error(CapabilitySet::own_refusal(verdict, name));
    }
    if (command_) return command_(handle(), name, args_json);
    return Reply::error("Command " + std::string(name) + " not found");
}

}  // namespace norvika::shell
