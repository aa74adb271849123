// The Windows backend of the platform module: wide-character system calls, UTF-8 at the
// header's edge.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>
#include <thread>

#include "platform/platform.h"

namespace norvika {
namespace {

// The first call measures and the second fills the buffer. With `strict` an unpaired surrogate
// makes the conversion fail and the result is empty; without it U+FFFD takes its place.
std::string narrow(const wchar_t* w, int len, bool strict) {
    if (len == 0) return {};
    const DWORD flags = strict ? WC_ERR_INVALID_CHARS : 0;
    const int n = WideCharToMultiByte(CP_UTF8, flags, w, len, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, flags, w, len, out.data(), n, nullptr, nullptr);
    return out;
}

// Empty input is answered first, so that an empty result from narrow can only mean failure.
std::optional<std::string> narrow_strict(const std::wstring& w) {
    if (w.empty()) return std::string();
    std::string s = narrow(w.data(), static_cast<int>(w.size()), true);
    if (s.empty()) return std::nullopt;
    return s;
}

// One argument quoted for a command line that the C runtime splits back into the same
// argument.
void append_quoted(std::wstring& cmd, const std::wstring& arg) {
    // Backslashes alone need no quoting, as they are special only before a quote. An empty
    // argument does need it, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        cmd += arg;
        return;
    }
    cmd += L'"';
    // A run of backslashes is held back until the next character shows whether it must be doubled.
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // The run is doubled and one more escapes the quote: one backslash and a quote become
            // three backslashes and a quote.
            cmd.append(backslashes * 2 + 1, L'\\');
        } else {
            cmd.append(backslashes, L'\\');
        }
        backslashes = 0;
        cmd += c;
    }
    cmd.append(backslashes * 2, L'\\');
    cmd += L'"';
}

// With no flags set, faulty UTF-8 is replaced by U+FFFD instead of failing the call.
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

// Ends when ReadFile fails, as it does on a pipe whose write ends are all closed, or when it reads
// nothing.
void read_all(HANDLE h, std::string& out) {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
}

// Takes both null and INVALID_HANDLE_VALUE as no handle, since CreateFileW reports failure with
// the second.
struct Handle {
    HANDLE h = nullptr;
    ~Handle() { reset(); }
    void reset() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = nullptr;
    }
};

}  // namespace

std::string os_error_text(int code) {
    wchar_t* buf = nullptr;
    // No insert arguments are passed, so placeholders such as %1 are left in the text for
    // tidy_system_message to remove. The system allocates the buffer, which is why its address is
    // passed and LocalFree releases it.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text =
        n > 0 ? tidy_system_message(narrow(buf, static_cast<int>(n), false)) : std::string();
    if (buf != nullptr) LocalFree(buf);
    if (text.empty()) text = "Unknown error";
    return text + " (os error " + std::to_string(code) + ")";
}

// The C runtime's errno values and the system's error codes are different numberings: a
// generic code looked up in the system's message table names some unrelated fault.
std::string error_code_text(const std::error_code& ec) {
    if (ec.category() == std::system_category()) return os_error_text(ec.value());
    const char* text = std::strerror(ec.value());
    return std::string(text != nullptr ? text : "Unknown error") + " (os error " +
           std::to_string(ec.value()) + ")";
}

Result<std::filesystem::path> executable_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return err(os_error_text(static_cast<int>(GetLastError())));
        // A path that fits gives its length without the terminator, always below the buffer size.
        // A cut one gives the size itself, so the buffer doubles, from 260 to 520 and so on, and
        // the call is repeated.
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

std::optional<SystemText> env_var(const char* name) {
    const std::wstring wname = widen(name);
    // A result of 0 does not say by itself that the variable is unset; the last error decides, so
    // an older code must not linger there.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return SystemText{};  // set, but empty
    }
    // The size asked for counts the terminator and the length copied does not: "abc" gives 4, then
    // 3, and the resize drops the extra character.
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(got);
    // The strict form is tried first, so `lossy` is set only when that conversion fails.
    if (auto text = narrow_strict(value)) return SystemText{*text, false};
    return SystemText{narrow(value.data(), static_cast<int>(value.size()), false), true};
}

std::optional<std::string> path_bytes(const std::filesystem::path& p) {
    if (p.native().find(L'\0') != std::wstring::npos) return std::nullopt;
    return narrow_strict(p.native());
}

std::string path_display(const std::filesystem::path& p) {
    return narrow(p.c_str(), static_cast<int>(p.native().size()), false);
}

std::filesystem::path path_from_utf8(std::string_view text) {
    // The char8_t string marks the bytes as UTF-8; a plain char string would be read in the active
    // code page.
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

char path_separator() { return '\\'; }

bool is_path_separator(char c) { return c == '\\' || c == '/'; }

bool path_exists(const std::filesystem::path& p) {
    return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<Unit> delete_file(const std::filesystem::path& p) {
    if (!DeleteFileW(p.c_str())) return err(os_error_text(static_cast<int>(GetLastError())));
    return Unit{};
}

std::filesystem::path powershell_program() {
    wchar_t dir[MAX_PATH];
    // Returns 0 on failure and the size needed when the buffer is too small; in both cases `dir`
    // is not usable and the fixed path stands in.
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    std::filesystem::path base = (n > 0 && n < MAX_PATH)
                                     ? std::filesystem::path(dir)
                                     : std::filesystem::path(L"C:\\Windows\\System32");
    return base / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
}

std::tm local_time(std::time_t t) {
    std::tm tm{};
    localtime_s(&tm, &t);
    return tm;
}

// Builds one command line, starts the process with pipes for its outputs, reads both to their end
// and then asks for the exit code.
Result<ProcessOutput> run_process(const std::filesystem::path& program,
                                  const std::vector<std::string>& args) {
    std::wstring cmd;
    // The program comes first as the child's argv[0]; without a directory, the system also takes
    // the name to search for from here.
    append_quoted(cmd, program.native());
    for (const auto& a : args) {
        cmd += L' ';
        append_quoted(cmd, widen(a));
    }

    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle in, out_r, out_w, err_r, err_w;
    in.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                       0, nullptr);
    if (in.h == INVALID_HANDLE_VALUE) return err(os_error_text(static_cast<int>(GetLastError())));
    if (!CreatePipe(&out_r.h, &out_w.h, &sa, 0) || !CreatePipe(&err_r.h, &err_w.h, &sa, 0)) {
        return err(os_error_text(static_cast<int>(GetLastError())));
    }
    // The pipes were created inheritable for the child's sake; the read ends belong to this
    // process alone.
    SetHandleInformation(out_r.h, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_r.h, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in.h;
    si.hStdOutput = out_w.h;
    si.hStdError = err_w.h;
    PROCESS_INFORMATION pi{};
    // A program given without a directory is searched by the system; with one, it is used as
    // it stands.
    const bool has_dir = program.has_parent_path();
    // The command line goes in as a writable buffer because CreateProcessW may modify it.
    if (!CreateProcessW(has_dir ? program.c_str() : nullptr, cmd.data(), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &si, &pi)) {
        return err(os_error_text(static_cast<int>(GetLastError())));
    }
    Handle process, thread;
    process.h = pi.hProcess;
    thread.h = pi.hThread;
    // The child has its own copies now. If the write ends stayed open here, read_all would wait
    // for ever.
    in.reset();
    out_w.reset();
    err_w.reset();

    ProcessOutput result;
    // Reading one pipe after the other could deadlock with a child blocked on the full second one.
    // Each thread fills its own string, and the join comes before the result is used.
    std::thread err_reader([&] { read_all(err_r.h, result.err); });
    read_all(out_r.h, result.out);
    err_reader.join();
    // A process can close its outputs before it ends, and until it ends the exit code reads as
    // STILL_ACTIVE.
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(pi.hProcess, &code)) {
        return err(os_error_text(static_cast<int>(GetLastError())));
    }
    // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
    result.exit_code = static_cast<int>(code);
    return result;
}

}  // namespace norvika
