// Serves the embedded page assets to the web view for requests to the program's origin.
#pragma once

#include <QByteArray>
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <optional>
#include <string>

#include "shell/assets.h"

namespace norvika::shell {

// Where the page collects a large bridge answer (see PageBridge::call); no page asset
// lives under this path.
inline constexpr char kAnswerPath[] = "/.bridge/answer/";

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    // Hands over (once) the answer stored under a token, or nothing.
    using AnswerSource = std::function<std::optional<QByteArray>(const std::string& token)>;

    AssetSchemeHandler(const EmbeddedAssets& assets, AnswerSource answers = {},
                       QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

Q_SIGNALS:
    // A page script has been read whole by the web view.
    void script_delivered();

private:
    const EmbeddedAssets& assets_;
    AnswerSource answers_;
};

}  // namespace norvika::shell
