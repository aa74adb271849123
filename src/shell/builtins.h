// The built-in services a page may call ("component:command"), as a table: events,
// opening an address, notifications, the application's identity and window queries. A
// call reaches them only after the capability check (capabilities.h).
#pragma once

#include <QJsonObject>
#include <string_view>

#include "shell/answer_codec.h"
#include "shell/application.h"

namespace norvika::shell {

class PageBridge;
class RunningApp;

// Runs the built-in `name` for the page of `bridge` with its argument object. A name that
// is not in the table, or whose service the application was built without, is answered
// "built-in command … is not available in this program".
Reply run_builtin(RunningApp& app, const AppBuilder::Services& services, PageBridge& bridge,
                  std::string_view name, const QJsonObject& args);

}  // namespace norvika::shell
