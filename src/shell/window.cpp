#include "shell/window.h"

#include <QCloseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <optional>
#include <utility>

#include "shell/origin.h"

namespace norvika::shell {

Window::Window(const WindowConfig& config, WindowEventHandler handler, QWidget* parent)
    : QWidget(parent), label_(config.label), handler_(std::move(handler)) {
    setWindowTitle(QString::fromStdString(config.title));
    setMinimumSize(config.min_width, config.min_height);
    resize(config.width, config.height);
    if (!config.resizable) setFixedSize(config.width, config.height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void Window::set_web_view(QWebEngineView* view) {
    view_ = view;
    layout()->addWidget(view);
}

void Window::page_ready() {
    if (show_pending_) show();
}

void Window::setVisible(bool visible) {
    show_pending_ = false;
    QWidget::setVisible(visible);
}

void Window::deliver(WindowEvent& event) {
    if (handler_) handler_(*this, event);
}

void Window::closeEvent(QCloseEvent* event) {
    WindowEvent ev{WindowEvent::Kind::close_requested};
    deliver(ev);
    if (ev.close_prevented) {
        event->ignore();
    } else {
        event->accept();
    }
}

bool Window::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    std::optional<WindowEvent::Kind> kind;
    switch (event->type()) {
        case QEvent::WindowActivate:
            kind = WindowEvent::Kind::focused;
            break;
        case QEvent::WindowDeactivate:
            kind = WindowEvent::Kind::unfocused;
            break;
        case QEvent::Resize:
            kind = WindowEvent::Kind::resized;
            break;
        case QEvent::Move:
            kind = WindowEvent::Kind::moved;
            break;
        default:
            break;
    }
    if (kind) {
        WindowEvent ev{*kind};
        deliver(ev);
    }
    return handled;
}

WebPage::WebPage(QWebEngineProfile* profile, QObject* parent, ExternalOpener open_external)
    : QWebEnginePage(profile, parent), open_external_(std::move(open_external)) {
    // Every new window the page asks for (window.open, a link with a target) comes here
    // and is opened in no page: the engine then drops the page it made for it at once, so
    // that nothing is left behind however often it is asked. Only an address asked for on a
    // user's action reaches the desktop; script alone opens nothing.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                const QUrl url = request.requestedUrl();
                const QString scheme = url.scheme();
                if (open_external_ && request.isUserInitiated() &&
                    (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
                    open_external_(url);
                }
                // The engine needs a page for the window it made, or the opening page stops
                // answering; that page goes again as soon as it has it.
                auto* discarded = new DiscardedPage(this->profile(), this);
                request.openIn(discarded);
                discarded->dispose_when_ready();
            });
}

DiscardedPage::DiscardedPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {}

void DiscardedPage::dispose_when_ready() {
    // A script answered in the window's document shows that its render process has set the
    // window up; from then on the page may go. The timer is for a document that never
    // answers.
    QPointer<DiscardedPage> self(this);
    runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld, [self](const QVariant&) {
        if (self) self->deleteLater();
    });
    QTimer::singleShot(kLongestLife, this, &QObject::deleteLater);
}

bool DiscardedPage::acceptNavigationRequest(const QUrl&, NavigationType, bool) { return false; }

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
    if (is_main_frame && !is_app_origin(url)) return false;
    return QWebEnginePage::acceptNavigationRequest(url, type, is_main_frame);
}

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                       int line, const QString& source) {
    // A page may log a text of any length; standard error gets a bounded part of it.
    QWebEnginePage::javaScriptConsoleMessage(level,
                                             bounded_console_message(message, kConsoleMessageChars),
                                             line, source.left(kConsoleMessageChars));
}

QString bounded_console_message(const QString& message, qsizetype max_chars) {
    if (message.size() <= max_chars) return message;
    qsizetype end = max_chars;
    // Never between the two halves of a surrogate pair.
    if (end > 0 && message.at(end - 1).isHighSurrogate()) --end;
    return message.left(end) + QStringLiteral("… (%1 characters in all)").arg(message.size());
}

QWebEngineScript origin_guard_script() {
    // The engine asks acceptNavigationRequest about most navigations, but not about those
    // to about: addresses, which would take the page away from its origin all the same.
    // The page's own navigation events catch every one its documents start.
    QWebEngineScript script;
    script.setName(QStringLiteral("origin-guard"));
    script.setSourceCode(
        QStringLiteral("(() => {\n"
                       "  if (!window.navigation) return\n"
                       "  window.navigation.addEventListener('navigate', (event) => {\n"
                       "    let url = null\n"
                       "    try { url = new URL(event.destination.url) } catch {}\n"
                       "    const home = !!url && url.protocol === '%1:' && url.host === '%2' &&\n"
                       "      url.username === '' && url.password === ''\n"
                       "    if (!home && event.cancelable) event.preventDefault()\n"
                       "  })\n"
                       "})()\n")
            .arg(QLatin1String(kAppScheme), QLatin1String(kAppHost)));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

}  // namespace norvika::shell
