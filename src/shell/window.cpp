#include "shell/window.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <optional>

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

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
    if (is_main_frame && !is_app_origin(url)) return false;
    return QWebEnginePage::acceptNavigationRequest(url, type, is_main_frame);
}

QWebEnginePage* WebPage::createWindow(WebWindowType) { return nullptr; }

}  // namespace norvika::shell
