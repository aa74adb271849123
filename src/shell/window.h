// A top-level window holding one web view, known by its label. Its events go to the
// application's window-event handler, which may prevent a requested close.
#pragma once

#include <QWebEnginePage>
#include <QWidget>
#include <functional>
#include <string>

#include "shell/context.h"

class QWebEngineView;
class QWebEngineScript;

namespace norvika::shell {

class Window;

struct WindowEvent {
    enum class Kind { close_requested, focused, unfocused, resized, moved };
    Kind kind;
    bool close_prevented = false;
    // Keeps a requested close from closing the window.
    void prevent_close() { close_prevented = true; }
};

using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;

class Window : public QWidget {
    Q_OBJECT
public:
    Window(const WindowConfig& config, WindowEventHandler handler, QWidget* parent = nullptr);

    const std::string& label() const { return label_; }
    // Places the web view in the window; the window owns it from then on.
    void set_web_view(QWebEngineView* view);
    QWebEngineView* web_view() const { return view_; }

    // The first show of a window that starts visible waits until its page is ready to be
    // drawn (page_ready); an explicit show or hide before then takes its place.
    void show_when_page_ready() { show_pending_ = true; }
    void page_ready();
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void deliver(WindowEvent& event);

    std::string label_;
    WindowEventHandler handler_;
    QWebEngineView* view_ = nullptr;
    bool show_pending_ = false;
};

// Hands an address of the web to the URL-opening service.
using ExternalOpener = std::function<void(const QUrl&)>;

// The page of a window: its main frame never leaves the program's origin, and it opens
// no windows of its own (links to the outside go through the URL-opening service).
class WebPage : public QWebEnginePage {
    Q_OBJECT
public:
    // `open_external` receives the http and https addresses that the page's script asks
    // to open in a new window; without it they are dropped.
    WebPage(QWebEngineProfile* profile, QObject* parent, ExternalOpener open_external = {});

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    ExternalOpener open_external_;
};

// What a page gets for a window it opens: a page that is never shown. Its first
// navigation is refused (an http or https address goes to the opener first), and then it
// is gone. The engine must get a page here: without one the opening page stops
// answering.
class NewWindowCatcher : public QWebEnginePage {
    Q_OBJECT
public:
    NewWindowCatcher(QWebEngineProfile* profile, QObject* parent, ExternalOpener open_external);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;

private:
    ExternalOpener open_external_;
};

// Put into every page: refuses the navigations of the main frame that leave the program's
// origin before they start, about: addresses included.
QWebEngineScript origin_guard_script();

}  // namespace norvika::shell
