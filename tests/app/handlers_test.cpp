// The window and tray handlers and the page bridge on a real running application (offscreen).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/command_route.h"
#include "commands/dispatch.h"
#include "shell/bridge.h"
#include "shell/origin.h"
#include "shell/running_app.h"
#include "shell/web_engine.h"
#include "store/database.h"

using namespace norvika;

namespace {

// A deadline, not a timing: the web view's first load can take tens of seconds on a busy
// machine that runs other web views beside it.
bool wait_until(const std::function<bool()>& done, int ms = 60000) {
    // Page loads and posted events arrive through the event loop of this thread, so waiting has to
    // run that loop instead of sleeping. The condition is tested before the clock, so one that
    // already holds succeeds at once. A condition that is always false turns the call into a fixed
    // pause that still delivers events; callers that do this ignore the result.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Starts the program with its real window and command handlers. Each extra window is a copy of the
// first one under another label, so it differs from "main" only in what its label is granted. The
// caller has to keep the result for as long as it uses windows taken from it.
std::unique_ptr<shell::RunningApp> start_app(std::vector<std::string> extra_windows = {}) {
    shell::AppContext context = build_app_context(page_assets());
    for (const auto& label : extra_windows) {
        shell::WindowConfig config = context.windows.front();
        config.label = label;
        context.windows.push_back(config);
    }
    auto running = std::make_unique<shell::RunningApp>(
        std::move(context), shell::AppBuilder::Services{true, true}, nullptr, on_window_event,
        handle_command, std::vector<std::string>{"norvika"});
    running->start();
    return running;
}

// Finds the bridge by type among the window's child objects. The result is dereferenced unchecked,
// so the window must already own its bridge.
shell::PageBridge& bridge_of(shell::Window& window) {
    return *window.findChild<shell::PageBridge*>();
}

// Judges by the page's current address and not by a signal, so it can be polled at any time, even
// when the load ended before anyone asked.
bool page_loaded(shell::Window& window) {
    return shell::is_app_origin(window.web_view()->page()->url()) &&
           !window.web_view()->page()->url().isEmpty();
}

}  // namespace

// A window that starts visible is shown when its page is ready; a hide before then (the
// start-hidden switch) is not undone by it.
TEST(WindowAndTrayTest, AHideBeforeThePageIsReadyKeepsTheWindowHidden) {
    auto running = start_app();
    shell::Window* window = running->handle().window("main");
    ASSERT_NE(window, nullptr);
    bool finished = false;
    // Connected before this test first runs the event loop, so the end of the load cannot slip
    // past unnoticed.
    QObject::connect(window->web_view()->page(), &QWebEnginePage::loadFinished,
                     [&] { finished = true; });
    window->hide();
    ASSERT_TRUE(wait_until([&] { return finished; }));
    // A pause, not a condition: it gives a show that comes late, after the load has finished, time
    // to happen before the check.
    wait_until([] { return false; }, 200);
    EXPECT_FALSE(window->isVisible());
    // Reports the page as ready once more by hand, so the result does not rest on the timing of
    // the load alone.
    window->page_ready();
    EXPECT_FALSE(window->isVisible());
}

TEST(WindowAndTrayTest, CloseHidesTheWindowAndShowBringsItBack) {
    auto running = start_app();
    const shell::AppHandle app = running->handle();
    shell::Window* window = app.window("main");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(app.window("other"), nullptr);
    // The window appears only when its page is ready. Closing it earlier would make the hidden
    // state below prove nothing.
    ASSERT_TRUE(wait_until([&] { return window->isVisible(); }));
    EXPECT_EQ(window->size(), QSize(1200, 800));
    EXPECT_EQ(window->minimumSize(), QSize(900, 600));

    // QWidget::close() returns false when the close event was not accepted, which is how the test
    // sees that the window was hidden instead of closed.
    EXPECT_FALSE(window->close()) << "the close is prevented";
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(app.window("main"), window) << "hidden, never destroyed";

    // An unknown id must leave the window as it is. This is tried while the window is hidden, so
    // that a wrong show would be noticed.
    on_tray_menu_event(app, "no-such-item");
    EXPECT_FALSE(window->isVisible());
    on_tray_menu_event(app, "show");
    EXPECT_TRUE(window->isVisible());
    on_tray_menu_event(app, "show");
    EXPECT_TRUE(window->isVisible());
    on_tray_menu_event(app, "Show");
    EXPECT_TRUE(window->isVisible());
}

TEST(WindowAndTrayTest, QuitEndsTheEventLoopWithCodeZero) {
    auto running = start_app();
    const shell::AppHandle app = running->handle();
    // The zero timer fires only once exec() is running. A quit called directly before exec() would
    // find no loop to end, and the test would then hang.
    QTimer::singleShot(0, [app] { on_tray_menu_event(app, "quit"); });
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST(WindowAndTrayTest, TrayMenuHoldsShowThenQuitAndRunsItsHandler) {
    auto running = start_app();
    shell::AppHandle app = running->handle();
    std::vector<std::string> chosen;
    // The handler here only records ids, so choosing "quit" below does not end the test program.
    app.set_tray(std::make_unique<shell::Tray>(
        app.default_window_icon(), "Norvika",
        std::vector<shell::MenuItem>{{"show", "显示窗口"}, {"quit", "退出"}},
        [&](const std::string& id) { chosen.push_back(id); }));
    shell::Tray* tray = app.tray();
    ASSERT_NE(tray, nullptr);
    const auto actions = tray->menu().actions();
    // An ASSERT, because the next lines index the list.
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QString::fromUtf8("显示窗口"));
    EXPECT_EQ(actions[1]->text(), QString::fromUtf8("退出"));
    EXPECT_EQ(tray->icon().toolTip(), "Norvika");
    // value(0) gives an invalid size for an icon without sizes, so the test fails there instead of
    // reading past the end of the list.
    EXPECT_EQ(tray->icon().icon().availableSizes().value(0), QSize(32, 32));
    EXPECT_TRUE(tray->activate("show"));
    EXPECT_TRUE(tray->activate("quit"));
    // activate tells whether the id belongs to a menu item. An unknown id does not reach the
    // handler either, as the recorded list shows.
    EXPECT_FALSE(tray->activate("other"));
    EXPECT_EQ(chosen, (std::vector<std::string>{"show", "quit"}));
}

TEST(StartupTest, OnlyTheExactSwitchStartsHidden) {
    // The argument must equal the switch as a whole, in the same case and without extra
    // characters, but it may stand at any position. An empty argument list is accepted and means
    // not hidden.
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"/opt/norvika/norvika"}, false},
        {{"/opt/norvika/norvika", "--flag1"}, true},
        {{"--flag1"}, true},  // the program's own path is compared too
        {{"norvika", "a", "--flag1", "b"}, true},
        {{"norvika", "--Flag1"}, false},
        {{"norvika", "-flag1"}, false},
        {{"norvika", "--flag1=1"}, false},
        {{"norvika", "--flag12"}, false},
        {{"norvika", " --flag1"}, false},
        {{}, false},
    };
    for (const auto& [args, hidden] : cases) {
        std::string joined;
        // The brackets make stray spaces visible in a failure message, as in [norvika][ --flag1].
        for (const auto& a : args) joined += "[" + a + "]";
        EXPECT_EQ(has_start_hidden_switch(args), hidden) << joined;
    }
}

TEST(StartupTest, DatabaseFailureMessageQuotesTheError) {
    EXPECT_EQ(database_failure_message("file is not a database"),
              "failed to initialize database: \"file is not a database\"");
    // The error text is quoted with escapes: a quote and a backslash each get a backslash in
    // front, and the line break becomes the two characters \n, so the message stays on one line.
    EXPECT_EQ(database_failure_message("a \"b\"\\c\nd"),
              "failed to initialize database: \"a \\\"b\\\"\\\\c\\nd\"");
}

TEST(StartupTest, AReminderThreadThatCannotStartStopsTheProgram) {
    // Declared first and so destroyed last: the folder is removed only after the database in it
    // has been released.
    QTemporaryDir dir;
    auto opened = Database::open(std::filesystem::path(dir.path().toStdString()));
    ASSERT_TRUE(opened) << opened.error();
    const std::shared_ptr<Database> db(std::move(opened).value());

    // The last argument is the function that starts the thread. This one throws std::system_error,
    // as the std::thread constructor does when no thread can be had, and the exception has to come
    // back as a failure value with message and exit code.
    const auto failure = start_reminder_thread(shell::AppHandle(), db, [](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "failed to spawn thread");
    EXPECT_EQ(failure->exit_code, 1);

    // A thread that starts: start-up goes on, and the reminder is what runs on it.
    std::function<void()> body;
    // This starter keeps the body without running it, so no reminder work happens in the test and
    // an empty handle is enough. An empty result means that there was no failure.
    EXPECT_FALSE(start_reminder_thread(shell::AppHandle(), db,
                                       [&](std::function<void()> b) { body = std::move(b); }));
    EXPECT_TRUE(body);
}

TEST(WebEngine, TuningKeepsTheUsersOwnFlags) {
    // The environment belongs to the whole process, so the value is saved here and put back at the
    // end for later tests. A null value means the variable was not set, and it is then unset
    // again.
    const QByteArray before = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    shell::tune_web_engine();
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), "--js-flags=--max-semi-space-size=64");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    shell::tune_web_engine();
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"),
              "--disable-gpu --js-flags=--max-semi-space-size=64");
    // With --js-flags already given, the value stays exactly as it was: the memory setting is
    // neither merged into it nor added as a second --js-flags.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--js-flags=--expose-gc --disable-gpu");
    shell::tune_web_engine();
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), "--js-flags=--expose-gc --disable-gpu");
    if (before.isNull()) {
        qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    } else {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", before);
    }
}

// Runs the program with two windows of which only "main" is named in the capability set, so the
// same call can be tried with and without a grant.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        running_ = start_app({"other"});
        app_ = running_->handle();
        main_ = app_.window("main");
        other_ = app_.window("other");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use both
        // pointers unchecked.
        ASSERT_TRUE(main_ && other_);
        // Both pages must be at the program's origin first, because permission depends on where
        // the calling page comes from.
        ASSERT_TRUE(wait_until([&] { return page_loaded(*main_) && page_loaded(*other_); }));
        ASSERT_TRUE(wait_until([&] { return main_->isVisible(); }));
    }
    // Takes the arguments as JSON text and returns the answer as JSON text in bytes, so a string
    // answer arrives with its quotes.
    shell::Reply call(shell::Window& window, const std::string& name,
                      const std::string& args = "{}") {
        return running_->call(bridge_of(window), name, args);
    }
    QTemporaryDir temp_;  // outlives the application and the Database it may hold
    std::unique_ptr<shell::RunningApp> running_;
    shell::AppHandle app_;
    shell::Window* main_ = nullptr;
    shell::Window* other_ = nullptr;
};

TEST_F(BridgeTest, ProgramCommandsGoToTheDispatcherWithTheRegisteredDatabase) {
    const auto unknown = call(*main_, "no_such_command");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.bytes, "\"Command no_such_command not found\"");

    // Tried before the Database is registered: the command has to answer with an error and must
    // not rely on one being there.
    const auto without_db = call(*main_, "get_setting", R"({"key":"auto_remind"})");
    EXPECT_FALSE(without_db.ok) << "no Database is registered yet";

    auto opened = Database::open(std::filesystem::path(temp_.path().toStdString()));
    ASSERT_TRUE(opened) << opened.error();
    // Registered under its type, which is also how state<Database>() finds it.
    app_.manage<Database>(std::shared_ptr<Database>(std::move(opened).value()));
    ASSERT_NE(app_.state<Database>(), nullptr);

    const auto setting = call(*main_, "get_setting", R"({"key":"auto_remind"})");
    EXPECT_TRUE(setting.ok) << setting.bytes;
    // The setting is stored as text, so the answer is the JSON string "true" with quotes, unlike
    // the bare true that window:is_visible gives.
    EXPECT_EQ(setting.bytes, "\"true\"");
    // The bridge is the same for every window: the program's commands need no grant.
    EXPECT_TRUE(call(*other_, "get_setting", R"({"key":"auto_start"})").ok);
}

TEST_F(BridgeTest, BuiltinsPassTheCapabilityCheckFirst) {
    const auto listen = call(*main_, "event:listen", R"({"event":"show-reminder"})");
    ASSERT_TRUE(listen.ok) << listen.bytes;
    EXPECT_TRUE(bridge_of(*main_).listens("show-reminder"));
    // The answer to listen is the id of the listener. It is pasted unquoted into the arguments, so
    // with an answer of 7 they end in "id":7}.
    EXPECT_TRUE(
        call(*main_, "event:unlisten", R"({"event":"show-reminder","id":)" + listen.bytes + "}")
            .ok);
    EXPECT_FALSE(bridge_of(*main_).listens("show-reminder"));

    const auto from_other = call(*other_, "event:listen", R"({"event":"show-reminder"})");
    EXPECT_FALSE(from_other.ok);
    // The refusal is itself sent as a JSON string, which is why the quotes around the window label
    // are escaped.
    EXPECT_EQ(from_other.bytes,
              "\"built-in command event:listen is not allowed for window \\\"other\\\"\"");
    EXPECT_FALSE(bridge_of(*other_).listens("show-reminder"));

    const auto hide = call(*main_, "window:hide");
    EXPECT_FALSE(hide.ok);
    EXPECT_TRUE(main_->isVisible()) << "a refused call has no effect";
    const auto title = call(*main_, "window:set_title", R"({"title":"changed"})");
    EXPECT_FALSE(title.ok);
    EXPECT_EQ(main_->windowTitle(), QString::fromUtf8("Norvika系统"));

    EXPECT_TRUE(call(*main_, "window:is_visible").ok);
    EXPECT_EQ(call(*main_, "window:is_visible").bytes, "true");
    EXPECT_EQ(call(*main_, "app:version").bytes, "\"1.0.0\"");
}

TEST_F(BridgeTest, BuiltinArgumentsAreChecked) {
    // One case each for a missing field, a field of the wrong type, arguments that are not an
    // object and text that is not JSON.
    EXPECT_FALSE(call(*main_, "event:listen", "{}").ok);
    EXPECT_FALSE(call(*main_, "event:listen", R"({"event":5})").ok);
    EXPECT_FALSE(call(*main_, "event:listen", "[1]").ok);
    EXPECT_FALSE(call(*main_, "event:listen", "not json").ok);
    for (const char* url :
         {"file:///etc/passwd", "javascript:alert(1)", "norvika://localhost/", "/relative", ""}) {
        // opener:open_url is granted to this window, so these refusals come from the check of the
        // address itself. Every address here must be refused, so a passing run opens nothing
        // outside the program.
        const auto refused =
            call(*main_, "opener:open_url", std::string(R"({"url":")") + url + "\"}");
        EXPECT_FALSE(refused.ok) << url;
    }
}

TEST_F(BridgeTest, EmittedEventsReachOnlyListeningPages) {
    // (The page itself listens for the reminder event; this one is the test's own.)
    int main_events = 0, other_events = 0;
    // Counts each event the bridge sends to its page, whatever its name, so an event delivered by
    // mistake shows up in the total.
    QObject::connect(&bridge_of(*main_), &shell::PageBridge::event, [&] { ++main_events; });
    QObject::connect(&bridge_of(*other_), &shell::PageBridge::event, [&] { ++other_events; });
    app_.emit("probe", "[]");  // posted to the event loop: delivered before anyone listens
    // Lets the first event be handled while nobody listens. Without this pause it could still be
    // queued when the page starts to listen and would be counted too.
    wait_until([] { return false; }, 200);
    ASSERT_TRUE(call(*main_, "event:listen", R"({"event":"probe"})").ok);
    app_.emit("probe", "[]");
    // Shares its beginning with "probe", so it shows that event names are compared as a whole.
    app_.emit("probe-other", "[]");
    // That something does not arrive cannot be waited for, so the test gives all events a fixed
    // time before it counts.
    wait_until([] { return false; }, 300);
    EXPECT_EQ(main_events, 1);
    EXPECT_EQ(other_events, 0);
}

TEST_F(BridgeTest, LargeAnswersTravelCompressedInTheirForm) {
    auto opened = Database::open(std::filesystem::path(temp_.path().toStdString()));
    ASSERT_TRUE(opened) << opened.error();
    app_.manage<Database>(std::shared_ptr<Database>(std::move(opened).value()));
    // Writes through a second connection straight to the database file, since the test needs rows
    // in bulk. An ASSERT in here leaves only the lambda, not the test.
    auto fill = [&](const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((temp_.path() + "/qlx.db").toUtf8().constData(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
        sqlite3_free(error);
        sqlite3_close(db);
    };
    // A zlib stream in base64 inflates back to what the dispatcher answers.
    auto inflate = [](const QJsonValue& data) {
        QByteArray stream = QByteArray::fromBase64(data.toString().toLatin1());
        // The length 4 has to be given, because the literal starts with a zero byte and would
        // otherwise be taken as empty. Zero is fine as a prefix: qUncompress uses it only as a
        // first guess and enlarges its buffer as needed.
        stream.prepend(QByteArray("\x00\x00\x00\x00", 4));  // qUncompress's length prefix
        return qUncompress(stream).toStdString();
    };
    // Asks the dispatcher directly for the text the bridge should have compressed. The caller must
    // choose the same form, packed or plain, that the bridge reports. The result is dereferenced
    // unchecked, so the name must be a known command.
    auto dispatched = [&](const char* name, bool packed) {
        CommandRequest request{name, "{}"};
        request.packed_lists = packed;
        return dispatch_command(request, app_.state<Database>())->json;
    };
    auto& bridge = bridge_of(*main_);

    // A small answer has two elements, the success flag and the JSON text. A compressed one has
    // four: the flag, an empty text, the data in base64 and the name of its form.
    const QJsonArray small = bridge.call("get_setting", R"({"key":"auto_remind"})");
    EXPECT_EQ(small, (QJsonArray{true, "\"true\""}));

    fill(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO plans (sample_name, sample_type, exam_type, exam_condition, valid_months, "
        "batch_no, standard_code, start_date, storage_device, storage_location, quantity) "
        "SELECT 'S' || i, 'T', '长期', 'C', 12, 'B' || i, 'STD', "
        "'2024-01-15', '箱', 'A', 5 FROM n");
    const QJsonArray packed = bridge.call("get_plans", "{}");
    ASSERT_EQ(packed.size(), 4);
    EXPECT_EQ(packed[0], true);
    EXPECT_EQ(packed[1], "");
    EXPECT_EQ(packed[3], "packed");
    EXPECT_EQ(inflate(packed[2]), dispatched("get_plans", true));
    // 20000 base64 characters hold 15000 bytes, for 300 plans that differ only in their numbers.
    EXPECT_LT(packed[2].toString().size(), 20000);

    // A short list too large for the channel as it is: compressed JSON.
    fill("DELETE FROM plans WHERE id > 2; UPDATE plans SET sample_name = printf('%.40000c', 'x')");
    // At most two plans are left, each with a name of 40000 characters, so the plain JSON for both
    // is over 80000 characters long. The size and not the number of rows leads to compression
    // here.
    const QJsonArray json = bridge.call("get_plans", "{}");
    ASSERT_EQ(json.size(), 4);
    EXPECT_EQ(json[3], "json");
    EXPECT_EQ(inflate(json[2]), dispatched("get_plans", false));
    // The long runs of one letter shrink to almost nothing, so a small limit is enough to show
    // that the data really was compressed.
    EXPECT_LT(json[2].toString().size(), 2000);
}
