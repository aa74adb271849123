// Settings and the start-with-Windows shortcut.
#include <filesystem>

#include "store/autostart.h"
#include "store/commands.h"
#include "store/platform.h"
#include "store/rows.h"
#include "store/sqlite.h"
#include "store/text.h"

namespace norvika {
namespace {

constexpr std::string_view kGetSetting = "SELECT value FROM settings WHERE key = ?1";
constexpr std::string_view kSetSetting =
    "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)";
constexpr std::string_view kPathNotUnicode = "路径包含无法识别的字符，无法创建启动项";

#ifdef _WIN32
constexpr char kSep = '\\';
constexpr std::string_view kStartupDir = "Microsoft\\Windows\\Start Menu\\Programs\\Startup";
#else
constexpr char kSep = '/';
constexpr std::string_view kStartupDir = "Microsoft/Windows/Start Menu/Programs/Startup";
#endif

std::filesystem::path path_from_utf8(const std::string& text) {
#ifdef _WIN32
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
#else
    return std::filesystem::path(text);
#endif
}

Result<std::filesystem::path> shortcut_file() {
    auto appdata = env_var("APPDATA");
    if (!appdata) return err(appdata.error());
    return path_from_utf8(startup_shortcut_path(appdata.value()));
}

bool ends_with_sep(std::string_view s, char sep) {
    if (s.empty()) return false;
#ifdef _WIN32
    if (s.back() == '/') return true;
#endif
    return s.back() == sep;
}

}  // namespace

std::string escape_single_quotes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') {
            out += "''";
            continue;
        }
        // U+2018..U+201B are E2 80 98..9B in UTF-8.
        if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
            static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
            static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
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
    if (!left.empty() && !(left.back() == sep || ends_with_sep(left, sep))) out += sep;
    out += right;
    return out;
}

std::string startup_shortcut_path(std::string_view appdata) {
    return join_path(join_path(appdata, kStartupDir, kSep), "Norvika.lnk", kSep);
}

std::string shortcut_script(std::string_view shortcut, std::string_view target) {
    return "$WS = New-Object -ComObject WScript.Shell; $SC = $WS.CreateShortcut('" +
           escape_single_quotes(shortcut) + "'); $SC.TargetPath = '" +
           escape_single_quotes(target) + "'; $SC.Arguments = '--flag1'; $SC.Save()";
}

Result<std::string> get_setting(Database& db, const std::string& key) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    return read_text(guard.value().conn(), kGetSetting, {key});
}

Result<Unit> set_setting(Database& db, const std::string& key, const std::string& value) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    sqlite3* c = guard.value().conn();
    return in_transaction<Unit>(c, [&] { return execute(c, kSetSetting, {key, value}); });
}

Result<Unit> enable_autostart() {
    auto exe = executable_path();
    if (!exe) return err(exe.error());
    auto appdata = env_var("APPDATA");
    if (!appdata) return err(appdata.error());
    const std::string shortcut = startup_shortcut_path(appdata.value());
    const auto target = path_text(exe.value());
    if (!target) return err(std::string(kPathNotUnicode));

    auto run = run_process(powershell_program(),
                           {"-NoProfile", "-Command", shortcut_script(shortcut, *target)});
    if (!run) return err("powershell执行失败: " + run.error());
    if (!run.value().success()) return err("创建启动项失败: " + utf8_lossy(run.value().err));
    return Unit{};
}

Result<Unit> disable_autostart() {
    auto file = shortcut_file();
    if (!file) return err(file.error());
    if (path_exists(file.value())) {
        if (auto d = delete_file(file.value()); !d) return err("删除启动项失败: " + d.error());
    }
    return Unit{};
}

Result<bool> is_autostart_enabled() {
    auto file = shortcut_file();
    if (!file) return err(file.error());
    return path_exists(file.value());
}

}  // namespace norvika
