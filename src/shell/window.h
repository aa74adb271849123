// A top-level window holding one web view, known by its label. Its events go to the
// application's window-event handler, which may prevent a requested close.
#pragma once

#include <QWebEnginePage>
#include <QWidget>
#include <chrono>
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

// The page of a window: its main frame never leaves the program's origin, and it opens no
// windows of its own (links to the outside go through the URL-opening service).
class WebPage : public QWebEnginePage {
    Q_OBJECT
public:
    // `open_external` receives the http and https addresses that the page asks to open in a
    // new window on a user's action (a click, a key); without it they are dropped.
    WebPage(QWebEngineProfile* profile, QObject* parent, ExternalOpener open_external = {});

    // What standard error gets of one message of the page's console, at most.
    static constexpr qsizetype kConsoleMessageChars = 2000;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int line, const QString& source) override;

private:
    ExternalOpener open_external_;
};

// The page that takes a window the page asked for: it loads nothing and goes as soon as the
// engine is done with it. The engine needs a page for such a window, or the opening page
// stops answering; and a page that goes before the window's render process has set it up
// leaves the opening page waiting just the same.
class DiscardedPage : public QWebEnginePage {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kLongestLife{10};
    DiscardedPage(QWebEngineProfile* profile, QObject* parent);
    // Once the page holds the window: it goes when the window is set up, at the latest
    // after kLongestLife.
    void dispose_when_ready();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
};

// A console message as standard error gets it: whole up to `max_chars` characters, else
// cut there with a note of its full length.
QString bounded_console_message(const QString& message, qsizetype max_chars);

// Put into every page: refuses the navigations of the main frame that leave the program's
// origin before they start, about: addresses included.
QWebEngineScript origin_guard_script();

}  // namespace norvika::shell
