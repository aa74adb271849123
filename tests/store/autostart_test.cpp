// The start-with-Windows shortcut commands against a stand-in `powershell` on PATH that
// records what it was given and exits as told.
#include "store/autostart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "platform/platform.h"
#include "store/commands.h"
#include "support/env.h"
#include "support/files.h"
#include "support/results.h"
#include "support/temp_dir.h"

namespace norvika::testing {
namespace {

// A `powershell` that records its arguments (NUL separated) and where its standard input
// comes from, writes `err_text` to standard error, and ends with `exit_line`.
class StandIn {
public:
    explicit StandIn(const std::string& err_text = "", const std::string& exit_line = "exit 0")
        : path_("PATH", dir_.path().string() + path_list_separator() + env_var("PATH")->bytes) {
        const auto d = dir_.path().string();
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
    EnvOverride path_;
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
    EXPECT_EQ(startup_shortcut_path("/home/a/.appdata/"),
              "/home/a/.appdata/Microsoft/Windows/Start Menu/Programs/Startup/Norvika.lnk");
}

TEST(Autostart, EnableRunsPowerShellWithTheScript) {
    TempDir appdata_dir;
    const std::string appdata = (appdata_dir.path() / "O'Brien\u2019s data").string();
    EnvOverride appdata_env("APPDATA", appdata);
    StandIn standin;
    EXPECT_TRUE(enable_autostart());
    const auto args = standin.args();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "-NoProfile");
    EXPECT_EQ(args[1], "-Command");
    const std::string shortcut = startup_shortcut_path(appdata);
    const std::string exe = must(executable_path()).string();
    EXPECT_EQ(args[2], shortcut_script(shortcut, exe));
    EXPECT_NE(args[2].find("O''Brien\u2019\u2019s data"), std::string::npos);
    EXPECT_EQ(powershell_literal(args[2], "CreateShortcut('"), shortcut);
    EXPECT_EQ(powershell_literal(args[2], "$SC.TargetPath = '"), exe);
    EXPECT_EQ(standin.stdin_source(), "/dev/null\n");
}

TEST(Autostart, PowerShellFailureAnswersItsStandardError) {
    TempDir appdata_dir;
    EnvOverride appdata_env("APPDATA", appdata_dir.path().string());
    {
        StandIn standin("找不到路径\xFF\n", "exit 1");
        EXPECT_EQ(error_of(enable_autostart()), "创建启动项失败: 找不到路径\uFFFD\n");
    }
    {
        StandIn standin("", "kill -9 $$");
        EXPECT_EQ(error_of(enable_autostart()), "创建启动项失败: ");
    }
}

TEST(Autostart, PowerShellThatCannotStart) {
    TempDir appdata_dir, empty;
    EnvOverride appdata_env("APPDATA", appdata_dir.path().string());
    EnvOverride path_env("PATH", empty.path().string());
    EXPECT_EQ(error_of(enable_autostart()),
              "powershell执行失败: No such file or directory (os error 2)");
}

TEST(Autostart, WithoutAppDataEveryShortcutCommandSaysSo) {
    EnvOverride appdata_env("APPDATA", std::nullopt);
    StandIn standin;
    EXPECT_EQ(error_of(enable_autostart()), "environment variable not found");
    EXPECT_EQ(error_of(disable_autostart()), "environment variable not found");
    EXPECT_EQ(error_of(is_autostart_enabled()), "environment variable not found");
    EXPECT_FALSE(standin.ran());
}

TEST(Autostart, AppDataThatIsNotUnicode) {
    EnvOverride appdata_env("APPDATA", std::string("/tmp/a\xFF\"b"));
    const std::string text = "environment variable was not valid unicode: \"/tmp/a\\xFF\\\"b\"";
    EXPECT_EQ(error_of(enable_autostart()), text);
    EXPECT_EQ(error_of(disable_autostart()), text);
    EXPECT_EQ(error_of(is_autostart_enabled()), text);
}

TEST(Autostart, DisableDeletesTheShortcutWhenThere) {
    TempDir appdata_dir;
    EnvOverride appdata_env("APPDATA", appdata_dir.path().string());
    const std::filesystem::path shortcut = startup_shortcut_path(appdata_dir.path().string());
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
    EXPECT_EQ(error_of(disable_autostart()), "删除启动项失败: Is a directory (os error 21)");
    EXPECT_TRUE(std::filesystem::exists(shortcut));
}

}  // namespace
}  // namespace norvika::testing
