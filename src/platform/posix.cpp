// The POSIX backend of the platform module (Linux: the executable's path comes from /proc).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace norvika {
namespace {

// Closes its descriptor when it leaves scope, which covers the early returns in run_process. A
// reset sets -1, so a second one does nothing.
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
    // Both ends close on exec, so the started program keeps just the copies made by place, and the
    // status pipe ends by itself once exec succeeds.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    r.fd = fds[0];
    w.fd = fds[1];
    return true;
}

// The regular-file test is needed because a directory with its execute bit set also passes access.
bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The file to execute for `program`: itself when it names a directory, otherwise the first
// executable file of that name on PATH. Answers an errno value when there is none.
Result<std::string> resolve(const std::string& program, int& error) {
    // A name with a slash is not checked here; a missing file shows up later as the errno of exec.
    if (program.find('/') != std::string::npos) return program;
    const char* env = std::getenv("PATH");
    const std::string_view path = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(':', start);
        // "/a::/b" gives "/a", an empty piece and "/b"; for the last piece the count is npos,
        // which takes the rest.
        std::string_view dir =
            path.substr(start, end == std::string_view::npos ? end : end - start);
        // By POSIX custom an empty PATH entry means the current directory.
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
    // dup2 onto the same number changes nothing and would leave close-on-exec set, so the flag is
    // cleared by hand; a real dup2 copy starts without it.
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

// Here a system error code is an errno value, whichever category carries it.
std::string error_code_text(const std::error_code& ec) { return os_error_text(ec.value()); }

Result<std::filesystem::path> executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return err(error_code_text(ec));
    return p;
}

std::optional<SystemText> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return SystemText{v, false};
}

std::optional<std::string> path_bytes(const std::filesystem::path& p) {
    // A C string ends at the first NUL, so such a path would name another file.
    if (p.native().find('\0') != std::string::npos) return std::nullopt;
    return p.native();
}

std::string path_display(const std::filesystem::path& p) { return p.native(); }

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

char path_separator() { return '/'; }

bool is_path_separator(char c) { return c == '/'; }

bool path_exists(const std::filesystem::path& p) {
    struct stat st {};
    // stat follows symbolic links, so a link whose target is gone counts as not existing.
    return ::stat(p.c_str(), &st) == 0;
}

Result<Unit> delete_file(const std::filesystem::path& p) {
    if (::unlink(p.c_str()) != 0) return err(os_error_text(errno));
    return Unit{};
}

std::filesystem::path powershell_program() { return "powershell"; }

std::tm local_time(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Forks, learns through a status pipe whether exec worked, collects both outputs until they end
// and then reaps the child. A failed exec thus comes back as an error, not as exit code 127.
Result<ProcessOutput> run_process(const std::filesystem::path& program,
                                  const std::vector<std::string>& args) {
    int error = 0;
    auto file = resolve(program.native(), error);
    if (!file) return err(os_error_text(error));

    // Everything the child needs is made before fork: between fork and exec it only calls
    // functions that are safe there.
    std::vector<std::string> argv_text;
    // The child sees the name as it was given as argv[0], though the file executed is the resolved
    // one.
    argv_text.push_back(program.native());
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken once argv_text is complete, since a later push_back could move the
    // strings.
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
        // Saved at once because write may change errno. The child leaves by _exit, which runs none
        // of the exit handlers and flushes none of the stdio buffers copied from the parent.
        const int e = errno;
        [[maybe_unused]] auto n = ::write(status_w.fd, &e, sizeof e);
        ::_exit(127);
    }
    // The parent must drop its write ends: while it held one, the matching read would not reach
    // end of file and the loops below would hang.
    in.reset();
    out_w.reset();
    err_w.reset();
    status_w.reset();

    // The status pipe closes on a successful exec and carries errno when exec fails.
    int exec_error = 0;
    ssize_t got;
    do {
        got = ::read(status_r.fd, &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    // No bytes means the pipe closed on exec; a whole int is the child's errno, and that child is
    // still waited for so that no zombie stays behind.
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        int st;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        return err(os_error_text(exec_error));
    }

    ProcessOutput result;
    // Both pipes are watched together, because a child blocked on a full error pipe would not
    // finish its output, and the other way round.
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
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // End of file or a real read error retires this pipe: poll skips negative
                // descriptors, and the Fd still closes the real one.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return err(os_error_text(errno));
    }
    // A program that calls exit(3) gives 3; one ended by a signal has no exit code and gives -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace norvika
