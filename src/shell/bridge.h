// The page bridge: the object the page's bridge client talks to over the web channel, one
// per window, and the channel's client script put into every page.
#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>
#include <map>
#include <string>

class QWebEngineScript;

namespace norvika::shell {

class RunningApp;
class Window;

class PageBridge : public QObject {
    Q_OBJECT
public:
    PageBridge(RunningApp& app, Window& window);

    // One request: the name and its argument object as JSON text. Answers in the wire form
    // of answer_codec.h.
    Q_INVOKABLE QJsonArray call(const QString& name, const QString& args_json);

    Window& window() { return window_; }
    int add_listener(const std::string& event);
    void remove_listener(const std::string& event, int id);
    bool listens(const std::string& event) const;

Q_SIGNALS:
    // A native event for the page: its name and its payload as JSON text.
    void event(const QString& name, const QString& payload_json);

private:
    RunningApp& app_;
    Window& window_;
    int next_listener_ = 1;
    std::map<int, std::string> listeners_;
};

// The web channel's client script as Qt ships it, for every page of the program.
QWebEngineScript web_channel_script();

}  // namespace norvika::shell
