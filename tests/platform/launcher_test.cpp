// The process launcher: arguments passed apart, both output streams captured, the exit
// code, and the system's text when a program cannot start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/env.h"
#include "support/files.h"
#include "support/results.h"
#include "support/temp_dir.h"

namespace norvika::testing {
namespace {

#ifdef _WIN32

// On Windows the programs started are the stand-in (tests/support/standin.cpp), told
// what to do through its environment.
const std::filesystem::path kStandIn = path_from_utf8(NORVIKA_STANDIN);

TEST(ProcessLauncher, CapturesBothStreamsAndTheExitCode) {
    TempDir dir;
    write_file(dir.path() / "err", "to-err\n", false);
    EnvOverride err("NORVIKA_STANDIN_ERR", dir.path().string() + "/err");
    EnvOverride code("NORVIKA_STANDIN_EXIT", "3");
    // Each argument reaches the program as it was, whatever the command line's quoting.
    const auto r = must(run_process(
        kStandIn, {"a b", "'q'", "", "say \"hi\"", "C:\\dir\\", "tab\there", "稳定性"}));
    EXPECT_EQ(r.out, "a b|'q'||say \"hi\"|C:\\dir\\|tab\there|稳定性|");
    EXPECT_EQ(r.err, "to-err\n");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_FALSE(r.success());
}

TEST(ProcessLauncher, LargeOutputOnBothStreamsDoesNotStall) {
    EnvOverride big("NORVIKA_STANDIN_BIG", "300000");
    const auto r = must(run_process(kStandIn, {}));
    EXPECT_EQ(r.out.size(), 600000u);
    EXPECT_EQ(r.err.size(), 300000u);
    EXPECT_EQ(r.exit_code, 0);
}

TEST(ProcessLauncher, FailuresToStartAnswerTheSystemText) {
    TempDir dir;
    // ERROR_FILE_NOT_FOUND, and ERROR_BAD_EXE_FORMAT for a file that is no program (its
    // system message has a placeholder, which is not shown).
    EXPECT_EQ(error_of(run_process("norvika-no-such-program", {})), os_error_text(2));
    write_file(dir.path() / "plain", "#!/bin/sh\nexit 0\n", false);
    const std::string bad = error_of(run_process(dir.path() / "plain", {}));
    EXPECT_EQ(bad, os_error_text(193));
    EXPECT_EQ(bad.find('%'), std::string::npos) << bad;
    EXPECT_EQ(error_of(run_process(dir.path() / "missing.exe", {})), os_error_text(2));
}

TEST(ProcessLauncher, SearchSkipsFilesThatCannotRun) {
    // The system's own search: a program named without a folder is found on PATH.
    TempDir first, second;
    std::filesystem::copy_file(kStandIn, second.path() / "tool.exe");
    EnvOverride path_env("PATH",
                         first.path().string() + path_list_separator() + second.path().string());
    EnvOverride code("NORVIKA_STANDIN_EXIT", "7");
    EXPECT_EQ(must(run_process("tool", {})).exit_code, 7);
}

#else

TEST(ProcessLauncher, CapturesBothStreamsAndTheExitCode) {
    const auto r = must(run_process(
        "sh", {"-c", "printf '%s|' \"$@\"; echo to-err >&2; exit 3", "sh", "a b", "'q'", ""}));
    EXPECT_EQ(r.out, "a b|'q'||");
    EXPECT_EQ(r.err, "to-err\n");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_FALSE(r.success());
}

TEST(ProcessLauncher, LargeOutputOnBothStreamsDoesNotStall) {
    const auto r = must(
        run_process("sh", {"-c",
                           "head -c 300000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr "
                           "'\\0' e >&2; head -c 300000 /dev/zero | tr '\\0' o"}));
    EXPECT_EQ(r.out.size(), 600000u);
    EXPECT_EQ(r.err.size(), 300000u);
    EXPECT_EQ(r.exit_code, 0);
}

TEST(ProcessLauncher, FailuresToStartAnswerTheSystemText) {
    TempDir dir;
    EXPECT_EQ(error_of(run_process("norvika-no-such-program", {})),
              "No such file or directory (os error 2)");
    write_file(dir.path() / "plain", "#!/bin/sh\nexit 0\n", false);
    EXPECT_EQ(error_of(run_process(dir.path() / "plain", {})), "Permission denied (os error 13)");
    EXPECT_EQ(error_of(run_process(dir.path() / "missing", {})),
              "No such file or directory (os error 2)");
}

TEST(ProcessLauncher, SearchSkipsFilesThatCannotRun) {
    TempDir first, second;
    write_file(first.path() / "tool", "#!/bin/sh\nexit 5\n", false);
    write_file(second.path() / "tool", "#!/bin/sh\nexit 7\n", true);
    EnvOverride path_env("PATH",
                         first.path().string() + path_list_separator() + second.path().string());
    EXPECT_EQ(must(run_process("tool", {})).exit_code, 7);
}

#endif

}  // namespace
}  // namespace norvika::testing
