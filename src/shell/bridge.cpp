/*
 * Connects one window's page with the running application. call passes a request to RunningApp
 * together with this bridge, so that the handler can tell which window asks, and encodes the
 * reply. The bridge also keeps the page's event listeners, which built-in commands add and remove.
 * It is a child of its window, so Qt deletes it with the window.
 */
#include "shell/bridge.h"

#include <QFile>
#include <QWebEngineScript>
#include <string_view>

#include "shell/answer_codec.h"
#include "shell/running_app.h"

namespace norvika::shell {

PageBridge::PageBridge(RunningApp& app, Window& window)
    : QObject(&window), app_(app), window_(window) {}

QJsonArray PageBridge::call(const QString& name, const QString& args_json) {
    const QByteArray args = args_json.toUtf8();
    return encode_answer(
        app_.call(*this, name.toStdString(), std::string_view(args.constData(), args.size())));
}

int PageBridge::add_listener(const std::string& event) {
    // Ids are not reused, so a late removal cannot hit a newer listener.
    const int id = next_listener_++;
    listeners_.emplace(id, event);
    return id;
}

void PageBridge::remove_listener(const std::string& event, int id) {
    auto it = listeners_.find(id);
    // Both id and name must match; an unknown id is ignored.
    if (it != listeners_.end() && it->second == event) listeners_.erase(it);
}

bool PageBridge::listens(const std::string& event) const {
    for (const auto& [id, name] : listeners_) {
        if (name == event) return true;
    }
    return false;
}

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

}  // namespace norvika::shell
