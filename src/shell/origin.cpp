/*
 * Registers the URL scheme, then builds and recognises addresses under it from the same two
 * constants, so that what app_url returns passes is_app_origin.
 */
#include "shell/origin.h"

#include <QWebEngineUrlScheme>

namespace norvika::shell {

void register_app_scheme() {
    QWebEngineUrlScheme scheme(kAppScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl app_url(const std::string& path) {
    QUrl url;
    url.setScheme(QString::fromLatin1(kAppScheme));
    url.setHost(QString::fromLatin1(kAppHost));
    if (path.empty() || path == "index.html" || path == "/") {
        url.setPath(QStringLiteral("/"));
    } else {
        // With a host set, QUrl needs a path that starts with a slash: "app.js" becomes "/app.js".
        url.setPath(QString::fromStdString(path.front() == '/' ? path : "/" + path));
    }
    return url;
}

bool is_app_origin(const QUrl& url) {
    // A written port or user info makes an address foreign: with port 80, port() gives 80, not -1.
    return url.scheme() == QLatin1String(kAppScheme) && url.host() == QLatin1String(kAppHost) &&
           url.port() == -1 && url.userInfo().isEmpty();
}

}  // namespace norvika::shell
