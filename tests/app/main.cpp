// Qt needs one application object for the whole test run; the web view runs offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "shell/origin.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // The web view keeps its browsing data under the data folder: a fresh one per run. Qt's
    // runtime folder goes there too (it is private, as Qt wants it), instead of the
    // /tmp/runtime-<user> Qt would make and leave behind when none is set.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", data.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", data.path().toLocal8Bit());
    norvika::shell::register_app_scheme();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
