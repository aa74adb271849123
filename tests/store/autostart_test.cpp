// The start-with-Windows shortcut commands against a stand-in PowerShell that records what
// it was given and exits as told: a script on PATH here, a stand-in program given to the
// launcher on Windows (no test starts the real PowerShell).
#include "store/autostart.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/operations.h"
#include "support/env.h"
#include "support/files.h"
#include "support/results.h"
#include "support/temp_dir.h"

namespace norvika::testing {
namespace {

// How the stand-in ends.
enum class Ending { success, failure, killed };

#ifdef _WIN32

// The stand-in program (tests/support/standin.cpp) started in PowerShell's place through
// the shortcut command's launcher: it records its arguments (NUL separated) and where its
// standard input comes from, writes `err_text` to standard error, and ends as told.
class StandIn {
public:
    explicit StandIn(const std::string& err_text = "", Ending ending = Ending::success)
        : record_("NORVIKA_STANDIN_RECORD", dir_.path().string()),
          err_("NORVIKA_STANDIN_ERR", (dir_.path() / "stderr.txt").string()),
          exit_("NORVIKA_STANDIN_EXIT", ending == Ending::success   ? "0"
                                        : ending == Ending::failure ? "1"
                                                                    : "-1") {
        write_file(dir_.path() / "stderr.txt", err_text, false);
    }
    // enable_autostart with the stand-in started where PowerShell would be.
    Result<Unit> enable() const {
        return enable_autostart_with(
            [](const std::filesystem::path& program, const std::vector<std::string>& args) {
                EXPECT_EQ(program, powershell_program());
                return run_process(path_from_utf8(NORVIKA_STANDIN), args);
            });
    }
    static constexpr const char* kNullInput = "NUL\n";

#else

// A `powershell` on PATH that records its arguments (NUL separated) and where its standard
// input comes from, writes `err_text` to standard error, and ends as told.
class StandIn {
public:
    explicit StandIn(const std::string& err_text = "", Ending ending = Ending::success)
        : path_("PATH", dir_.path().string() + path_list_separator() + env_var("PATH")->bytes) {
        const auto d = dir_.path().string();
        const std::string exit_line = ending == Ending::success   ? "exit 0"
                                      : ending == Ending::failure ? "exit 1"
                                                                  : "kill -9 $$";
        write_file(dir_.path() / "stderr.txt", err_text, false);
        write_file(dir_.path() / "powershell",
                   "#!/bin/sh\n"
                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                       d +
                       "/args'\n"
                       "readlink /proc/self/fd/0 > '" +
                       d +
                       "/stdin'\n"
                       "echo 'output that is dropped'\n"
                       "cat '" +
                       d + "/stderr.txt' >&2\n" + exit_line + "\n",
                   true);
    }
    Result<Unit> enable() const { return enable_autostart(); }
    static constexpr const char* kNullInput = "/dev/null\n";

#endif

    std::vector<std::string> args() const {
        const std::string raw = read_file(dir_.path() / "args");
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\0') {
                out.push_back(raw.substr(start, i - start));
                start = i + 1;
            }
        }
        return out;
    }
    bool ran() const { return std::filesystem::exists(dir_.path() / "args"); }
    std::string stdin_source() const { return read_file(dir_.path() / "stdin"); }

private:
    TempDir dir_;
#ifdef _WIN32
    EnvOverride record_, err_, exit_;
#else
    EnvOverride path_;
#endif
};

// Reads a PowerShell single-quoted string starting after `opening` in `script`: any pair
// of single-quote characters (' ‘ ’ ‚ ‛) stands for the second of them; one alone ends it.
std::string powershell_literal(const std::string& script, const std::string& opening) {
    const auto quote_len = [&](std::size_t i) -> std::size_t {
        if (i < script.size() && script[i] == '\'') return 1;
        if (i + 2 < script.size() && script.compare(i, 2, "\xE2\x80") == 0 &&
            static_cast<unsigned char>(script[i + 2]) >= 0x98 &&
            static_cast<unsigned char>(script[i + 2]) <= 0x9B) {
            return 3;
        }
        return 0;
    };
    std::size_t i = script.find(opening);
    if (i == std::string::npos) throw std::runtime_error("no " + opening);
    i += opening.size();
    std::string out;
    while (i < script.size()) {
        if (const std::size_t q = quote_len(i)) {
            const std::size_t next = quote_len(i + q);
            if (next == 0) return out;
            out += script.substr(i + q, next);
            i += q + next;
            continue;
        }
        out += script[i++];
    }
    throw std::runtime_error("unterminated literal");
}

TEST(Autostart, EscapesEverySingleQuoteThatPowerShellKnows) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"C:\\Users\\Ann\\AppData", "C:\\Users\\Ann\\AppData"},
        {"O'Brien", "O''Brien"},
        {"''", "''''"},
        {"a\u2018b\u2019c\u201Ad\u201Be", "a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be"},
        {"\u201C\u201D\"", "\u201C\u201D\""},  // double quotes are no concern inside '...'
        {"稳定性", "稳定性"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_single_quotes(c.in), c.out) << c.in;
}

TEST(Autostart, ScriptCarriesBothPathsUnchanged) {
    const std::string shortcut = "C:\\Users\\O'Neil\u2019s\\Start\u201Bup\\Norvika.lnk";
    const std::string target = "D:\\Apps\\\u2018Norvika\u2019\\'; Remove-Item *; '\\norvika.exe";
    const std::string script = shortcut_script(shortcut, target);
    EXPECT_EQ(powershell_literal(script, "CreateShortcut('"), shortcut);
    EXPECT_EQ(powershell_literal(script, "$SC.TargetPath = '"), target);
    EXPECT_EQ(shortcut_script("S", "T"),
              "$WS = New-Object -ComObject WScript.Shell; $SC = $WS.CreateShortcut('S'); "
              "$SC.TargetPath = 'T'; $SC.Arguments = '--flag1'; $SC.Save()");
}

TEST(Autostart, PathJoins) {
    EXPECT_EQ(join_path("C:\\Users\\a\\AppData\\Roaming", "Microsoft", '\\'),
              "C:\\Users\\a\\AppData\\Roaming\\Microsoft");
    EXPECT_EQ(join_path("C:\\Roaming\\", "Microsoft", '\\'), "C:\\Roaming\\Microsoft");
    EXPECT_EQ(join_path("", "Norvika.lnk", '\\'), "Norvika.lnk");
#ifdef _WIN32
    EXPECT_EQ(startup_shortcut_path("C:\\Users\\a\\AppData\\Roaming"),
              "C:\\Users\\a\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\"
              "Startup\\Norvika.lnk");
    // A forward slash ends a folder's name on Windows too.
    EXPECT_EQ(join_path("C:/Roaming/", "Microsoft", '\\'), "C:/Roaming/Microsoft");
#else
    EXPECT_EQ(startup_shortcut_path("/home/a/.appdata/"),
              "/home/a/.appdata/Microsoft/Windows/Start Menu/Programs/Startup/Norvika.lnk");
#endif
}

TEST(Autostart, EnableRunsPowerShellWithTheScript) {
    TempDir appdata_dir;
    const std::string appdata =
        path_display(appdata_dir.path() / path_from_utf8("O'Brien\u2019s data"));
    EnvOverride appdata_env("APPDATA", appdata);
    StandIn standin;
    EXPECT_TRUE(standin.enable());
    const auto args = standin.args();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "-NoProfile");
    EXPECT_EQ(args[1], "-Command");
    const std::string shortcut = startup_shortcut_path(appdata);
    const std::string exe = path_display(must(executable_path()));
    EXPECT_EQ(args[2], shortcut_script(shortcut, exe));
    EXPECT_NE(args[2].find("O''Brien\u2019\u2019s data"), std::string::npos);
    EXPECT_EQ(powershell_literal(args[2], "CreateShortcut('"), shortcut);
    EXPECT_EQ(powershell_literal(args[2], "$SC.TargetPath = '"), exe);
    EXPECT_EQ(standin.stdin_source(), StandIn::kNullInput);
}

TEST(Autostart, PowerShellFailureAnswersItsStandardError) {
    TempDir appdata_dir;
    EnvOverride appdata_env("APPDATA", appdata_dir.path().string());
    {
        StandIn standin("找不到路径\xFF\n", Ending::failure);
        EXPECT_EQ(error_of(standin.enable()), "创建启动项失败: 找不到路径\uFFFD\n");
    }
    {
        StandIn standin("", Ending::killed);
        EXPECT_EQ(error_of(standin.enable()), "创建启动项失败: ");
    }
}

TEST(Autostart, PowerShellThatCannotStart) {
    TempDir appdata_dir, empty;
    EnvOverride appdata_env("APPDATA", appdata_dir.path().string());
#ifdef _WIN32
    const auto missing = empty.path() / "powershell.exe";
    EXPECT_EQ(error_of(enable_autostart_with(
                  [&](const std::filesystem::path&, const std::vector<std::string>& args) {
                      return run_process(missing, args);
                  })),
              "powershell执行失败: " + os_error_text(2));
#else
    EnvOverride path_env("PATH", empty.path().string());
    EXPECT_EQ(error_of(enable_autostart()),
              "powershell执行失败: No such file or directory (os error 2)");
#endif
}

TEST(Autostart, WithoutAppDataEveryShortcutCommandSaysSo) {
    EnvOverride appdata_env("APPDATA", std::nullopt);
    StandIn standin;
    EXPECT_EQ(error_of(standin.enable()), "environment variable not found");
    EXPECT_EQ(error_of(disable_autostart()), "environment variable not found");
    EXPECT_EQ(error_of(is_autostart_enabled()), "environment variable not found");
    EXPECT_FALSE(standin.ran());
}

TEST(Autostart, AppDataThatIsNotUnicode) {
#ifdef _WIN32
    // Windows holds UTF-16: an unpaired surrogate is what has no Unicode text.
    EnvOverride appdata_env("APPDATA", std::nullopt);
    _wputenv_s(L"APPDATA", L"C:\\a\xD800\"b");
    const std::string text = "environment variable was not valid unicode: \"C:\\\\a\uFFFD\\\"b\"";
#else
    EnvOverride appdata_env("APPDATA", std::string("/tmp/a\xFF\"b"));
    const std::string text = "environment variable was not valid unicode: \"/tmp/a\\xFF\\\"b\"";
#endif
    EXPECT_EQ(error_of(enable_autostart()), text);
    EXPECT_EQ(error_of(disable_autostart()), text);
    EXPECT_EQ(error_of(is_autostart_enabled()), text);
}

TEST(Autostart, DisableDeletesTheShortcutWhenThere) {
    TempDir appdata_dir;
    EnvOverride appdata_env("APPDATA", appdata_dir.path().string());
    const std::filesystem::path shortcut =
        path_from_utf8(startup_shortcut_path(path_display(appdata_dir.path())));
    EXPECT_FALSE(must(is_autostart_enabled()));
    EXPECT_TRUE(disable_autostart());  // nothing there: nothing to do

    std::filesystem::create_directories(shortcut.parent_path());
    std::ofstream(shortcut) << "lnk";
    EXPECT_TRUE(must(is_autostart_enabled()));
    EXPECT_TRUE(disable_autostart());
    EXPECT_FALSE(std::filesystem::exists(shortcut));
    EXPECT_FALSE(must(is_autostart_enabled()));

    std::filesystem::create_directory(shortcut);  // not a file: not deleted
    EXPECT_TRUE(must(is_autostart_enabled()));
#ifdef _WIN32
    EXPECT_EQ(error_of(disable_autostart()), "删除启动项失败: " + os_error_text(5));  // denied
#else
    EXPECT_EQ(error_of(disable_autostart()), "删除启动项失败: Is a directory (os error 21)");
#endif
    EXPECT_TRUE(std::filesystem::exists(shortcut));
}

}  // namespace
}  // namespace norvika::testing
