/*
 * Gives the program one set of system helpers with two bodies, one for Windows and one for POSIX,
 * of which the preprocessor picks one. They cover error texts, environment variables, paths, file
 * checks and running a program. Windows text is converted between UTF-16 and UTF-8 at this border,
 * while the POSIX half checks that bytes are UTF-8. Both versions of run_process give the child an
 * empty input, drain its output and error streams side by side so that neither can block it, and
 * only then collect the exit code.
 */
#include "store/platform.h"

#include <system_error>

#include "store/text.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <thread>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

namespace norvika {

#ifdef _WIN32

namespace {

// The first call measures and the second converts. With `strict`, an unpaired surrogate makes the
// measuring call fail and the result is empty; without it, a replacement character is put in its
// place.
std::string narrow(const wchar_t* w, int len, bool strict) {
    if (len == 0) return {};
    const DWORD flags = strict ? WC_ERR_INVALID_CHARS : 0;
    const int n = WideCharToMultiByte(CP_UTF8, flags, w, len, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, flags, w, len, out.data(), n, nullptr, nullptr);
    return out;
}

std::optional<std::string> narrow_strict(const std::wstring& w) {
    // Empty input has to be answered first, because after the conversion an empty result means
    // failure.
    if (w.empty()) return std::string();
    std::string s = narrow(w.data(), static_cast<int>(w.size()), true);
    if (s.empty()) return std::nullopt;
    return s;
}

// One argument quoted for a command line that the C runtime splits back into the same
// argument.
void append_quoted(std::wstring& cmd, const std::wstring& arg) {
    // Only arguments without blanks or quotes go in bare. An empty one needs its quotes, or it
    // would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        cmd += arg;
        return;
    }
    cmd += L'"';
    // Backslashes are special to the splitter only in front of a quote, so they are counted and
    // written once the next character is known.
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Each pending backslash is doubled and one more escapes the quote: for a\"b the count
            // is 1, so 3 backslashes are written and the result is a\\\"b.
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

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

// Reading ends when ReadFile fails, which for a pipe includes the moment when the last write
// handle is closed.
void read_all(HANDLE h, std::string& out) {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
}

// Closes its handle on destruction. Both null and INVALID_HANDLE_VALUE count as no handle, since
// CreateFileW reports failure with the latter.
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
    // The system allocates the buffer and stores its address in `buf`, hence the cast and the
    // LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as there are no
    // arguments for them.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text = n > 0 ? narrow(buf, static_cast<int>(n), false) : std::string();
    if (buf != nullptr) LocalFree(buf);
    // System messages end in a line break; without the trimming the error number would land on a
    // line of its own.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    if (text.empty()) text = "Unknown error";
    return text + " (os error " + std::to_string(code) + ")";
}

Result<std::filesystem::path> executable_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return err(os_error_text(static_cast<int>(GetLastError())));
        // A result as long as the buffer means the path was cut off, so the buffer doubles, 260 to
        // 520 and so on, until the path fits with its terminator.
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

Result<std::string> env_var(const char* name) {
    const std::wstring wname = widen(name);
    // A length of 0 can mean unset or empty, and only the last error tells them apart; it is
    // cleared so that an older error is not mistaken for this call's.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return err(std::string(kEnvNotFound));
        return std::string();  // set, but empty
    }
    // The measured length counts the terminator and the second call's does not: for "abc" n is 4
    // and got is 3, and the resize drops the extra character.
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(got);
    auto text = narrow_strict(value);
    if (!text) {
        return err("environment variable was not valid unicode: " +
                   quote_escaped(narrow(value.data(), static_cast<int>(value.size()), false)));
    }
    return *text;
}

std::optional<std::string> path_text(const std::filesystem::path& p) {
    return narrow_strict(p.native());
}

std::string path_display(const std::filesystem::path& p) {
    // Lossy on purpose, for messages only; path_text is the strict form for text that must name
    // the same file again.
    return narrow(p.c_str(), static_cast<int>(p.native().size()), false);
}

bool path_exists(const std::filesystem::path& p) {
    return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<Unit> delete_file(const std::filesystem::path& p) {
    if (!DeleteFileW(p.c_str())) return err(os_error_text(static_cast<int>(GetLastError())));
    return Unit{};
}

std::filesystem::path powershell_program() {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    // A result of MAX_PATH or more means that the buffer was too small, so the fixed folder is
    // used then as well as on failure. The full path keeps the system from searching for the
    // program.
    std::filesystem::path base = (n > 0 && n < MAX_PATH)
                                     ? std::filesystem::path(dir)
                                     : std::filesystem::path(L"C:\\Windows\\System32");
    return base / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
}

Result<ProcessOutput> run_process(const std::filesystem::path& program,
                                  const std::vector<std::string>& args) {
    std::wstring cmd;
    // By convention the first word of the command line is the program itself, and the child sees
    // it as argument 0.
    append_quoted(cmd, program.native());
    for (const auto& a : args) {
        cmd += L' ';
        append_quoted(cmd, widen(a));
    }

    // TRUE makes the handles created with `sa` inheritable, which the child needs in order to use
    // them as its standard streams.
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle in, out_r, out_w, err_r, err_w;
    in.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                       0, nullptr);
    if (in.h == INVALID_HANDLE_VALUE) return err(os_error_text(static_cast<int>(GetLastError())));
    if (!CreatePipe(&out_r.h, &out_w.h, &sa, 0) || !CreatePipe(&err_r.h, &err_w.h, &sa, 0)) {
        return err(os_error_text(static_cast<int>(GetLastError())));
    }
    // The reading ends stay with the parent; an inherited copy would keep the pipe open for
    // reading after the parent had closed its own.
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
    // CreateProcessW may write into the command line, so it gets the string's own modifiable
    // buffer.
    if (!CreateProcessW(has_dir ? program.c_str() : nullptr, cmd.data(), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &si, &pi)) {
        return err(os_error_text(static_cast<int>(GetLastError())));
    }
    Handle process, thread;
    process.h = pi.hProcess;
    thread.h = pi.hThread;
    in.reset();
    // The parent's copies of the writing ends must be closed before reading, or the pipes would
    // never report their end and read_all would not return.
    out_w.reset();
    err_w.reset();

    ProcessOutput result;
    // Error output is read on a second thread: if the streams were read one after the other, a
    // child that filled the unread pipe would block and both sides would wait forever. Each thread
    // appends to its own string.
    std::thread err_reader([&] { read_all(err_r.h, result.err); });
    read_all(out_r.h, result.out);
    err_reader.join();
    // The end of both pipes does not prove that the process has exited, and its exit code is final
    // only after this wait.
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(pi.hProcess, &code)) {
        return err(os_error_text(static_cast<int>(GetLastError())));
    }
    result.exit_code = static_cast<int>(code);
    return result;
}

#else  // POSIX

namespace {

// Closes its descriptor on destruction. The mark for none is -1, because 0 is a valid descriptor.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

bool make_pipe(Fd& r, Fd& w) {
    int fds[2];
    // O_CLOEXEC makes exec close the child's spare copies. The status pipe depends on it: its end
    // of file is the sign that exec succeeded.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    r.fd = fds[0];
    w.fd = fds[1];
    return true;
}

bool is_executable_file(const std::string& path) {
    struct stat st {};
    // The regular-file test is needed because directories usually pass the X_OK check too.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The file to execute for `program`: itself when it names a directory, otherwise the first
// executable file of that name on PATH. Answers an errno value when there is none.
Result<std::string> resolve(const std::string& program, int& error) {
    // A name with a slash is not checked here; if it cannot be run, exec reports that through the
    // status pipe.
    if (program.find('/') != std::string::npos) return program;
    const char* env = std::getenv("PATH");
    const std::string_view path = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(':', start);
        std::string_view dir =
            path.substr(start, end == std::string_view::npos ? end : end - start);
        // An empty PATH element means the current directory: "/bin::/usr/bin" tries "./" second.
        if (dir.empty()) dir = ".";
        std::string candidate;
        candidate.reserve(dir.size() + 1 + program.size());
        candidate.append(dir);
        candidate.push_back('/');
        candidate.append(program);
        if (is_executable_file(candidate)) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    error = ENOENT;
    return err("not found");
}

// In the child, between fork and exec: puts `fd` on `target`, keeping it open across exec.
void place(int fd, int target) {
    // dup2 onto the same number does nothing and would leave the close-on-exec flag set, so the
    // flag is cleared by hand; a real dup2 copy starts without it.
    if (fd == target) {
        ::fcntl(fd, F_SETFD, 0);
    } else {
        ::dup2(fd, target);
    }
}

}  // namespace

std::string os_error_text(int code) {
    return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

Result<std::filesystem::path> executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return err(os_error_text(ec.value()));
    return p;
}

Result<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return err(std::string(kEnvNotFound));
    std::string value(v);
    if (check_utf8(value))
        return err("environment variable was not valid unicode: " + quote_escaped(value));
    return value;
}

std::optional<std::string> path_text(const std::filesystem::path& p) {
    if (check_utf8(p.native())) return std::nullopt;
    return p.native();
}

std::string path_display(const std::filesystem::path& p) { return utf8_lossy(p.native()); }

bool path_exists(const std::filesystem::path& p) {
    struct stat st {};
    // stat follows links, so a symbolic link whose target is missing counts as absent.
    return ::stat(p.c_str(), &st) == 0;
}

Result<Unit> delete_file(const std::filesystem::path& p) {
    if (::unlink(p.c_str()) != 0) return err(os_error_text(errno));
    return Unit{};
}

// A bare name, which makes run_process look it up on PATH.
std::filesystem::path powershell_program() { return "powershell"; }

Result<ProcessOutput> run_process(const std::filesystem::path& program,
                                  const std::vector<std::string>& args) {
    int error = 0;
    auto file = resolve(program.native(), error);
    if (!file) return err(os_error_text(error));

    // Everything the child needs is made before fork: between fork and exec it only calls
    // functions that are safe there.
    std::vector<std::string> argv_text;
    argv_text.push_back(program.native());
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argv_text, which therefore must be complete by now and stay
    // unchanged until exec.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    Fd in, out_r, out_w, err_r, err_w, status_r, status_w;
    in.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) return err(os_error_text(errno));
    if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w) || !make_pipe(status_r, status_w)) {
        return err(os_error_text(errno));
    }

    const pid_t pid = ::fork();
    if (pid < 0) return err(os_error_text(errno));
    if (pid == 0) {
        place(in.fd, STDIN_FILENO);
        place(out_w.fd, STDOUT_FILENO);
        place(err_w.fd, STDERR_FILENO);
        ::execv(file.value().c_str(), argv.data());
        // errno is saved before write can change it. The child then leaves through _exit, which
        // skips the exit handlers and stream buffers it copied from the parent.
        const int e = errno;
        [[maybe_unused]] auto n = ::write(status_w.fd, &e, sizeof e);
        ::_exit(127);
    }
    in.reset();
    out_w.reset();
    err_w.reset();
    // While the parent held this end open, the read below would wait forever after a successful
    // exec.
    status_w.reset();

    // The status pipe closes on a successful exec and carries errno when exec fails.
    int exec_error = 0;
    ssize_t got;
    do {
        got = ::read(status_r.fd, &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        int st;
        // The failed child is still collected, so that it does not stay behind as a zombie.
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        return err(os_error_text(exec_error));
    }

    ProcessOutput result;
    pollfd fds[2] = {{out_r.fd, POLLIN, 0}, {err_r.fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buf[4096];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, hang-up included, since data may still be waiting in the
            // pipe after the writer has closed it.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll skips negative descriptors, so a finished stream drops out while the other
                // one is still read.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return err(os_error_text(errno));
    }
    // A child that exits with 3 gives 3; one ended by a signal has no exit code and gives -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

#endif

}  // namespace norvika
