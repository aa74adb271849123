// The program's own origin: a URL scheme registered before the application starts, with
// host syntax, treated as secure and allowed to make CORS requests (module scripts).
#pragma once

#include <QString>
#include <QUrl>
#include <string>

namespace norvika::shell {

inline constexpr char kAppScheme[] = "norvika";
inline constexpr char kAppHost[] = "localhost";

// Must run before the QApplication is created.
void register_app_scheme();

// "norvika://localhost/" joined with `path` ("index.html" and "" give the root).
QUrl app_url(const std::string& path = {});

// Whether `url` belongs to the program's own origin (scheme and host; any path).
bool is_app_origin(const QUrl& url);

}  // namespace norvika::shell
