// The platform module: the rules both backends share, and what each backend answers.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

namespace norvika {
namespace {

TEST(SystemMessage, PlaceholdersLeftInAreTakenOut) {
    const struct {
        std::string in, out;
    } cases[] = {
        // No placeholder: kept as it is, the line break at the end aside.
        {"Access is denied.\r\n", "Access is denied."},
        {"The system cannot find the file specified. \r\n",
         "The system cannot find the file specified."},
        {"Not enough quota is available to process this command.",
         "Not enough quota is available to process this command."},
        {"\r\n", ""},
        // A placeholder goes with the preposition that only led up to it.
        {"Bad EXE format for %1.\r\n", "Bad EXE format."},
        {"The file or directory %1 is corrupt and unreadable.",
         "The file or directory is corrupt and unreadable."},
        {"%1 is not a valid Win32 application.\r\n", "Is not a valid Win32 application."},
        {"Cannot run '%1'.", "Cannot run."},
        {"The system cannot find message text for message number 0x%1 in the message file for "
         "%2.\r\n",
         "The system cannot find message text for message number in the message file."},
        {"Error %1, %2: no such thing.", "Error, no such thing."},
        {"%1", ""},
        // "%%" is a percent sign, not a placeholder; "%" before anything else stays.
        {"Disk %1 is 100%% full.", "Disk is 100% full."},
        {"50% done", "50% done"},
    };
    for (const auto& c : cases) EXPECT_EQ(tidy_system_message(c.in), c.out) << c.in;
}

TEST(SystemMessage, ErrorCodesAreReadInTheirOwnCategory) {
    // A folder that cannot be made fails with an errno value; its text is the C runtime's,
    // never the system message that happens to share the number.
    EXPECT_EQ(error_code_text(std::make_error_code(std::errc::not_a_directory)),
              "Not a directory (os error " + std::to_string(ENOTDIR) + ")");
    EXPECT_EQ(error_code_text(std::error_code(ENOENT, std::generic_category())),
              "No such file or directory (os error " + std::to_string(ENOENT) + ")");
#ifdef _WIN32
    EXPECT_EQ(error_code_text(std::error_code(5, std::system_category())), os_error_text(5));
    // ERROR_BAD_EXE_FORMAT: its system message has a placeholder for the program's name.
    const std::string bad_exe = os_error_text(193);
    EXPECT_EQ(bad_exe.find('%'), std::string::npos) << bad_exe;
    EXPECT_TRUE(bad_exe.ends_with(". (os error 193)")) << bad_exe;
#else
    EXPECT_EQ(error_code_text(std::error_code(EACCES, std::system_category())),
              "Permission denied (os error " + std::to_string(EACCES) + ")");
#endif
}

TEST(Paths, BytesDisplayAndSeparators) {
    const std::filesystem::path plain = path_from_utf8("dir/稳定性.db");
    ASSERT_TRUE(path_bytes(plain));
    EXPECT_EQ(*path_bytes(plain), "dir/稳定性.db");
    EXPECT_EQ(path_display(plain), "dir/稳定性.db");
#ifdef _WIN32
    EXPECT_EQ(path_separator(), '\\');
    EXPECT_TRUE(is_path_separator('/'));
    EXPECT_TRUE(is_path_separator('\\'));
    // An unpaired surrogate has no UTF-8 form: no bytes, and a replacement when shown.
    const std::filesystem::path broken(
        std::wstring(L"a\xD800"
                     L"b"));
    EXPECT_FALSE(path_bytes(broken));
    EXPECT_EQ(path_display(broken), "a\uFFFDb");
#else
    EXPECT_EQ(path_separator(), '/');
    EXPECT_TRUE(is_path_separator('/'));
    EXPECT_FALSE(is_path_separator('\\'));
    // Bytes that are not UTF-8 still name a file here, and are shown as they are.
    const std::filesystem::path raw(
        std::string("a\xFF"
                    "b"));
    EXPECT_EQ(*path_bytes(raw),
              "a\xFF"
              "b");
    EXPECT_EQ(path_display(raw),
              "a\xFF"
              "b");
#endif
    const std::filesystem::path with_nul(std::string("a\0b", 3));
    EXPECT_FALSE(path_bytes(with_nul));
    EXPECT_FALSE(is_path_separator('a'));
}

TEST(Paths, TheExecutableIsWhereItRuns) {
    const auto exe = executable_path();
    ASSERT_TRUE(exe) << exe.error();
    EXPECT_TRUE(exe.value().is_absolute());
    EXPECT_TRUE(path_exists(exe.value()));
    EXPECT_FALSE(path_exists(exe.value().parent_path() / "norvika-no-such-file"));
}

TEST(LocalTime, TodayIsTheLocalDateOfNow) {
    const std::time_t before = std::time(nullptr);
    const std::string today = local_today();
    const std::time_t after = std::time(nullptr);
    char buf[2][16];
    const std::time_t at[2] = {before, after};
    for (int i = 0; i < 2; ++i) {
        const std::tm tm = local_time(at[i]);
        std::strftime(buf[i], sizeof buf[i], "%Y-%m-%d", &tm);
    }
    // Midnight may pass between the readings.
    EXPECT_TRUE(today == buf[0] || today == buf[1]) << today;
    ASSERT_EQ(today.size(), 10u);
    EXPECT_EQ(today[4], '-');
    EXPECT_EQ(today[7], '-');
}

}  // namespace
}  // namespace norvika
