// The start-with-Windows shortcut: a PowerShell script makes it in the per-user Startup
// folder, and deleting the file takes it away.
#include "store/autostart.h"

#include <cstddef>
#include <filesystem>

#include "platform/platform.h"
#include "store/operations.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace norvika {
namespace {

constexpr std::string_view kPathNotUnicode = "路径包含无法识别的字符，无法创建启动项";

// The Startup folder below the roaming application data, and the shortcut's name.
constexpr std::string_view kStartupComponents[] = {"Microsoft", "Windows", "Start Menu",
                                                   "Programs",  "Startup", "Norvika.lnk"};

// The roaming application data folder as UTF-8 text.
Result<std::string> appdata() {
    // A value goes on only when it was not marked lossy and its bytes are UTF-8, because the
    // callers build a file path and script text from these exact bytes.
    const auto value = env_var("APPDATA");
    if (!value) return err(std::string(kEnvNotFound));
    if (value->lossy || !is_utf8(value->bytes)) {
        return err("environment variable was not valid unicode: " +
                   quote_for_message(value->bytes));
    }
    return value->bytes;
}

Result<std::filesystem::path> shortcut_file() {
    auto dir = appdata();
    if (!dir) return err(dir.error());
    // Deleting and querying go through startup_shortcut_path just as enabling does, so all three
    // commands address the same file.
    return path_from_utf8(startup_shortcut_path(dir.value()));
}

}  // namespace

std::string escape_single_quotes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') {
            // Inside a single-quoted PowerShell string a doubled quote stands for one literal
            // quote, so it's becomes it''s; a lone one would end the string early.
            out += "''";
            continue;
        }
        // U+2018..U+201B are E2 80 98..9B in UTF-8.
        if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
            static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
            static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
            // The three bytes are copied twice, E2 80 99 giving E2 80 99 E2 80 99, and the extra
            // step of 2 plus the loop's own step moves past all of them. A sequence cut short by
            // the end of the text fails the length test and is copied byte by byte.
            const std::string_view q = text.substr(i, 3);
            out += q;
            out += q;
            i += 2;
            continue;
        }
        out += c;
    }
    return out;
}

std::string join_path(std::string_view left, std::string_view right, char sep) {
    std::string out(left);
    // An empty left side gets no separator, so the result is the right side alone and not a rooted
    // path.
    if (!left.empty() && left.back() != sep && !is_path_separator(left.back())) out += sep;
    out += right;
    return out;
}

std::string startup_shortcut_path(std::string_view appdata) {
    std::string path(appdata);
    for (const auto component : kStartupComponents) {
        // With '/' as separator, "/r" grows to "/r/Microsoft", then "/r/Microsoft/Windows", and
        // ends as "/r/Microsoft/Windows/Start Menu/Programs/Startup/Norvika.lnk".
        path = join_path(path, component, path_separator());
    }
    return path;
}

std::string shortcut_script(std::string_view shortcut, std::string_view target) {
    // CreateShortcut only makes the object in memory; the file is written by Save, so the
    // properties have to be set before it.
    return "$WS = New-Object -ComObject WScript.Shell; $SC = $WS.CreateShortcut('" +
           escape_single_quotes(shortcut) + "'); $SC.TargetPath = '" +
           escape_single_quotes(target) + "'; $SC.Arguments = '--flag1'; $SC.Save()";
}

Result<Unit> enable_autostart() { return enable_autostart_with(run_process); }

Result<Unit> enable_autostart_with(const ProcessLauncher& launch) {
    auto exe = executable_path();
    if (!exe) return err(exe.error());
    auto dir = appdata();
    if (!dir) return err(dir.error());
    const std::string shortcut = startup_shortcut_path(dir.value());
    const auto target = path_bytes(exe.value());
    // The target is embedded in the script as text, so a path without a UTF-8 form is refused
    // before any process starts.
    if (!target || !is_utf8(*target)) return err(std::string(kPathNotUnicode));

    // -NoProfile keeps the user's profile scripts from running first.
    auto run = launch(powershell_program(),
                      {"-NoProfile", "-Command", shortcut_script(shortcut, *target)});
    if (!run) return err("powershell执行失败: " + run.error());
    // Here PowerShell did start but did not succeed; its error output may be in another encoding,
    // hence the lossy conversion.
    if (!run.value().success()) return err("创建启动项失败: " + utf8_lossy(run.value().err));
    return Unit{};
}

Result<Unit> disable_autostart() {
    auto file = shortcut_file();
    if (!file) return err(file.error());
    // A shortcut that is already gone counts as success, so disabling twice is fine.
    if (path_exists(file.value())) {
        if (auto d = delete_file(file.value()); !d) return err("删除启动项失败: " + d.error());
    }
    return Unit{};
}

Result<bool> is_autostart_enabled() {
    auto file = shortcut_file();
    if (!file) return err(file.error());
    // Only the file's existence is looked at, not where the shortcut points.
    return path_exists(file.value());
}

}  // namespace norvika
