#include "shell/core.h"

#include <libdeflate.h>

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "shell/origin.h"
#include "shell/scheme.h"

namespace norvika::shell {

// ---- replies -------------------------------------------------------------------------

Reply Reply::error(std::string_view text) { return {false, json_string(text)}; }

namespace {

std::string to_json(const QJsonValue& value) {
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString();
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString();
    // A bare value: wrap it in an array and take the brackets off again.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2).toStdString();
}

// The web channel's client script as Qt ships it, put into every page of the program.
QWebEngineScript web_channel_script() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (file.open(QIODevice::ReadOnly)) source = QString::fromUtf8(file.readAll());
    QWebEngineScript script;
    script.setName(QStringLiteral("qwebchannel"));
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

bool is_external_link(const QUrl& url) {
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("mailto") || scheme == QLatin1String("tel");
}

}  // namespace

// Answers above this size travel compressed.
constexpr std::size_t kInlineAnswerLimit = 64 * 1024;

QString compressed_answer(std::string_view body) {
    // A zlib stream at the fastest level, which already shrinks a packed list to a fifth;
    // libdeflate writes it in well under half the time zlib takes, and a little smaller.
    // Base64, because the channel carries only text, and text in JSON text: raw bytes
    // would come out escaped several times their size.
    struct Free {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    // Used on the main thread only, kept for the next answer.
    static const std::unique_ptr<libdeflate_compressor, Free> compressor(
        libdeflate_alloc_compressor(1));
    if (!compressor) throw std::bad_alloc();  // as any allocation of the program would
    QByteArray bytes(
        static_cast<qsizetype>(libdeflate_zlib_compress_bound(compressor.get(), body.size())),
        Qt::Uninitialized);
    bytes.resize(static_cast<qsizetype>(libdeflate_zlib_compress(
        compressor.get(), body.data(), body.size(), bytes.data(), bytes.size())));
    return QString::fromLatin1(bytes.toBase64());
}

// ---- page bridge ---------------------------------------------------------------------

PageBridge::PageBridge(Core& core, Window& window)
    : QObject(&window), core_(core), window_(window) {}

QJsonArray PageBridge::call(const QString& name, const QString& args_json) {
    const QByteArray args = args_json.toUtf8();
    Reply reply =
        core_.call(*this, name.toStdString(), std::string_view(args.constData(), args.size()));
    if (reply.packed || reply.json.size() > kInlineAnswerLimit) {
        return QJsonArray{reply.ok, QString(), compressed_answer(reply.json),
                          reply.packed ? QStringLiteral("packed") : QStringLiteral("json")};
    }
    return QJsonArray{reply.ok, QString::fromStdString(reply.json)};
}

int PageBridge::add_listener(const std::string& event) {
    const int id = next_listener_++;
    listeners_.emplace(id, event);
    return id;
}

void PageBridge::remove_listener(const std::string& event, int id) {
    auto it = listeners_.find(id);
    if (it != listeners_.end() && it->second == event) listeners_.erase(it);
}

bool PageBridge::listens(const std::string& event) const {
    for (const auto& [id, name] : listeners_) {
        if (name == event) return true;
    }
    return false;
}

// ---- core ----------------------------------------------------------------------------

Core::Core(AppContext context, AppBuilder::Services services, SetupHandler setup,
           AppWindowEventHandler window_event, CommandHandler command,
           std::vector<std::string> arguments)
    : context_(std::move(context)),
      services_(services),
      setup_(std::move(setup)),
      window_event_(std::move(window_event)),
      command_(std::move(command)),
      arguments_(std::move(arguments)),
      link_(std::make_shared<AppHandle::Link>()) {
    link_->core = this;
}

Core::~Core() {
    {
        std::lock_guard lock(link_->mutex);
        link_->core = nullptr;
    }
    tray.reset();
    // Pages before their profile, the profile before its scheme handler.
    bridges_.clear();
    windows_.clear();
    delete profile_;
    delete scheme_handler_;
}

void Core::start() {
    scheme_handler_ = new AssetSchemeHandler(context_.assets);
    // Windows that start visible are shown once the page's script is in the web view.
    connect(scheme_handler_, &AssetSchemeHandler::script_delivered, this, [this] {
        for (auto& window : windows_) window->page_ready();
    });
    profile_ = new QWebEngineProfile(QString::fromStdString(context_.identifier));
    profile_->installUrlSchemeHandler(kAppScheme, scheme_handler_);
    profile_->scripts()->insert(web_channel_script());
    profile_->scripts()->insert(origin_guard_script());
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

void Core::show_start_failure(const std::string& message) const {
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

void Core::create_window(const WindowConfig& config) {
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
    view->setPage(page);
    auto* channel = new QWebChannel(page);
    auto* bridge = new PageBridge(*this, *window);
    channel->registerObject(QStringLiteral("bridge"), bridge);
    page->setWebChannel(channel);
    bridges_.push_back(bridge);
    window->set_web_view(view);
    view->load(app_url(config.start_address));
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

Window* Core::window(std::string_view label) const {
    for (const auto& window : windows_) {
        if (window->label() == label) return window.get();
    }
    return nullptr;
}

std::vector<Window*> Core::windows() const {
    std::vector<Window*> out;
    for (const auto& window : windows_) out.push_back(window.get());
    return out;
}

QIcon Core::default_window_icon() const {
    const RgbaImage& icon = context_.default_window_icon;
    if (icon.rgba.size() < static_cast<std::size_t>(icon.width) * icon.height * 4 ||
        icon.width <= 0)
        return {};
    QImage image(icon.rgba.data(), icon.width, icon.height, icon.width * 4,
                 QImage::Format_RGBA8888);
    return QIcon(QPixmap::fromImage(image.copy()));
}

void Core::emit_event(const std::string& event, const std::string& payload_json,
                      const std::string* only_label) {
    const QString name = QString::fromStdString(event);
    const QString payload = QString::fromStdString(payload_json);
    for (PageBridge* bridge : bridges_) {
        if (only_label && bridge->window().label() != *only_label) continue;
        if (bridge->listens(event)) Q_EMIT bridge->event(name, payload);
    }
}

void Core::notify(const QString& title, const QString& body) {
    if (tray) tray->show_message(title, body);
}

Reply Core::call(PageBridge& bridge, std::string_view name, std::string_view args_json) {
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
        return builtin(bridge, name, doc.object());
    }
    if (const auto verdict = CapabilitySet::check_own(local);
        verdict != CapabilitySet::Verdict::allowed) {
        return Reply::error(CapabilitySet::own_refusal(verdict, name));
    }
    if (command_) return command_(handle(), name, args_json);
    return Reply::error("Command " + std::string(name) + " not found");
}

Reply Core::builtin(PageBridge& bridge, std::string_view name, const QJsonObject& args) {
    Window& window = bridge.window();
    const std::string command(name);
    auto text_arg = [&](const char* key) -> std::optional<QString> {
        const QJsonValue v = args.value(QLatin1String(key));
        if (!v.isString()) return std::nullopt;
        return v.toString();
    };
    auto missing = [&](const char* key) {
        return Reply::error("invalid args `" + std::string(key) + "` for command `" + command +
                            "`: missing or not of the expected type");
    };

    if (command == "event:listen") {
        const auto event = text_arg("event");
        if (!event) return missing("event");
        return Reply::value(std::to_string(bridge.add_listener(event->toStdString())));
    }
    if (command == "event:unlisten") {
        const auto event = text_arg("event");
        if (!event) return missing("event");
        if (!args.value(QLatin1String("id")).isDouble()) return missing("id");
        bridge.remove_listener(event->toStdString(), args.value(QLatin1String("id")).toInt());
        return Reply::value("null");
    }
    if (command == "event:emit" || command == "event:emit_to") {
        const auto event = text_arg("event");
        if (!event) return missing("event");
        const std::string payload = to_json(args.value(QLatin1String("payload")));
        if (command == "event:emit") {
            emit_event(event->toStdString(), payload);
        } else {
            const auto target = text_arg("target");
            if (!target) return missing("target");
            const std::string label = target->toStdString();
            emit_event(event->toStdString(), payload, &label);
        }
        return Reply::value("null");
    }
    if (command == "opener:open_url" && services_.url_opener) {
        const auto text = text_arg("url");
        if (!text) return missing("url");
        const QUrl url(*text, QUrl::StrictMode);
        // Only addresses for a browser, a mail program or a telephone: never a local file
        // or a program.
        if (!url.isValid() || !is_external_link(url)) {
            return Reply::error("opener:open_url refuses \"" + text->toStdString() +
                                "\": only http, https, mailto and tel addresses can be opened");
        }
        if (!QDesktopServices::openUrl(url))
            return Reply::error("failed to open \"" + text->toStdString() + "\"");
        return Reply::value("null");
    }
    if (services_.notifications) {
        if (command == "notification:is_permission_granted") return Reply::value("true");
        if (command == "notification:request_permission") return Reply::value("\"granted\"");
        if (command == "notification:notify") {
            const auto title = text_arg("title");
            if (!title) return missing("title");
            notify(*title, text_arg("body").value_or(QString()));
            return Reply::value("null");
        }
    }
    if (command == "app:name") return Reply::value(json_string(context_.product_name));
    if (command == "app:version") return Reply::value(json_string(context_.version));
    if (command == "app:identifier") return Reply::value(json_string(context_.identifier));
    if (command == "app:shell_version") return Reply::value(json_string(qVersion()));
    if (command == "window:label") return Reply::value(json_string(window.label()));
    if (command == "window:title")
        return Reply::value(json_string(window.windowTitle().toStdString()));
    if (command == "window:is_visible") return Reply::value(window.isVisible() ? "true" : "false");
    if (command == "window:is_focused")
        return Reply::value(window.isActiveWindow() ? "true" : "false");
    if (command == "window:is_maximized")
        return Reply::value(window.isMaximized() ? "true" : "false");
    if (command == "window:is_minimized")
        return Reply::value(window.isMinimized() ? "true" : "false");
    if (command == "window:is_fullscreen")
        return Reply::value(window.isFullScreen() ? "true" : "false");
    if (command == "window:inner_size") {
        return Reply::value(
            to_json(QJsonObject{{"width", window.width()}, {"height", window.height()}}));
    }
    if (command == "window:toggle_maximize") {
        window.isMaximized() ? window.showNormal() : window.showMaximized();
        return Reply::value("null");
    }
    return Reply::error("built-in command " + command + " is not available in this program");
}

// ---- handle --------------------------------------------------------------------------

Core* AppHandle::core() const {
    // Main-thread use only: the core lives as long as the event loop runs there.
    return link_ ? link_->core : nullptr;
}

void AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> object) const {
    if (Core* c = core()) c->state[type] = std::move(object);
}

void* AppHandle::state_erased(std::type_index type) const {
    Core* c = core();
    if (!c) return nullptr;
    auto it = c->state.find(type);
    return it == c->state.end() ? nullptr : it->second.get();
}

Window* AppHandle::window(std::string_view label) const {
    Core* c = core();
    return c ? c->window(label) : nullptr;
}

std::vector<Window*> AppHandle::windows() const {
    Core* c = core();
    return c ? c->windows() : std::vector<Window*>{};
}

void AppHandle::emit(const std::string& event, const std::string& payload_json) const {
    if (!link_) return;
    std::lock_guard lock(link_->mutex);
    if (Core* c = link_->core) {
        QMetaObject::invokeMethod(
            c, [c, event, payload_json] { c->emit_event(event, payload_json); },
            Qt::QueuedConnection);
    }
}

void AppHandle::notify(const std::string& title, const std::string& body) const {
    if (!link_) return;
    std::lock_guard lock(link_->mutex);
    if (Core* c = link_->core) {
        const QString t = QString::fromStdString(title);
        const QString b = QString::fromStdString(body);
        QMetaObject::invokeMethod(
            c, [c, t, b] { c->notify(t, b); }, Qt::QueuedConnection);
    }
}

void AppHandle::exit(int code) const {
    if (!link_) return;
    std::lock_guard lock(link_->mutex);
    if (Core* c = link_->core) {
        QMetaObject::invokeMethod(
            c, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    }
}

void AppHandle::set_tray(std::unique_ptr<Tray> tray) const {
    if (Core* c = core()) c->tray = std::move(tray);
}

Tray* AppHandle::tray() const {
    Core* c = core();
    return c ? c->tray.get() : nullptr;
}

QIcon AppHandle::default_window_icon() const {
    Core* c = core();
    return c ? c->default_window_icon() : QIcon();
}

const AppContext* AppHandle::context() const {
    Core* c = core();
    return c ? &c->context() : nullptr;
}

const std::vector<std::string>& AppHandle::arguments() const {
    static const std::vector<std::string> none;
    Core* c = core();
    return c ? c->arguments() : none;
}

// ---- builder -------------------------------------------------------------------------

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

void tune_web_engine() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--js-flags")) return;
    // The page builds lists of tens of thousands of records at once (a packed answer).
    // In the engine's default young generation a collection falls into such a build more
    // often than not and copies the half-built list; in a larger one most builds run
    // through. It grows only as far as the page's allocations need.
    flags.append(" --js-flags=--max-semi-space-size=64");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

int AppBuilder::run(AppContext context, int& argc, char** argv) {
    // The arguments as the process got them, before Qt takes its own options out.
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);

    register_app_scheme();
    tune_web_engine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(context.product_name));
    QApplication::setApplicationVersion(QString::fromStdString(context.version));
    // The program lives in the tray: hiding or closing its last window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    int code = 0;
    {
        Core core(std::move(context), services_, setup_, window_event_, command_,
                  std::move(arguments));
        QTimer::singleShot(0, &core, [&core] { core.start(); });
        code = QApplication::exec();
    }
    return code;
}

}  // namespace norvika::shell
