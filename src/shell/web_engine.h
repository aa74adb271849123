// Settings of the web engine that must be in place before it starts.
#pragma once

namespace norvika::shell {

// Settings of the page's script engine, put into QTWEBENGINE_CHROMIUM_FLAGS before the web
// engine starts; a --js-flags of the user's own there is left as it is.
void tune_web_engine();

}  // namespace norvika::shell
