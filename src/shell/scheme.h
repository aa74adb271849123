// Serves the embedded page assets to the web view for requests to the program's origin.
#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "shell/assets.h"

namespace norvika::shell {

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    explicit AssetSchemeHandler(const EmbeddedAssets& assets, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

Q_SIGNALS:
    // A page script has been read whole by the web view.
    void script_delivered();

private:
    const EmbeddedAssets& assets_;
};

}  // namespace norvika::shell
