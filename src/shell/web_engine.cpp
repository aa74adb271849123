#include "shell/web_engine.h"

#include <QByteArray>
#include <QtGlobal>

namespace norvika::shell {

void tune_web_engine() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--js-flags")) return;
    // The page builds lists of tens of thousands of records at once (a packed answer).
    // In the engine's default young generation a collection falls into such a build more
    // often than not and copies the half-built list; in a larger one most builds run
    // through. It grows only as far as the page's allocations need.
    flags.append(" --js-flags=--max-semi-space-size=64");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

}  // namespace norvika::shell
