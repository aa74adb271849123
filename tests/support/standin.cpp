// A stand-in for a program the code under test starts (PowerShell among them), for the
// Windows backend, where a shell script cannot stand in. Told by environment variables:
//   NORVIKA_STANDIN_RECORD  folder: writes "args" (its arguments as UTF-8, each ended by a
//                           NUL) and "stdin" ("NUL" when standard input is a character
//                           device such as the null device, "other" otherwise)
//   NORVIKA_STANDIN_ERR     file whose bytes go to standard error
//   NORVIKA_STANDIN_BIG     n: n 'o' to standard output, n 'e' to standard error, n 'o' more
//   NORVIKA_STANDIN_EXIT    exit code
// Standard output always gets each argument followed by '|'.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string utf8(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
    return out;
}

const char* env(const char* name) { return std::getenv(name); }

void write_all(FILE* f, const std::string& text) { std::fwrite(text.data(), 1, text.size(), f); }

}  // namespace

int main() {
    // Bytes as they are: no line ends made into CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string joined, recorded;
    for (int i = 1; i < argc; ++i) {
        const std::string a = utf8(argv[i]);
        joined += a + "|";
        recorded += a;
        recorded += '\0';
    }
    if (const char* dir = env("NORVIKA_STANDIN_RECORD")) {
        std::ofstream(std::string(dir) + "/args", std::ios::binary) << recorded;
        const bool char_device = GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_CHAR;
        std::ofstream(std::string(dir) + "/stdin", std::ios::binary)
            << (char_device ? "NUL\n" : "other\n");
    }
    write_all(stdout, joined);
    if (const char* file = env("NORVIKA_STANDIN_ERR")) {
        std::ifstream in(file, std::ios::binary);
        write_all(stderr, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    if (const char* big = env("NORVIKA_STANDIN_BIG")) {
        const std::size_t n = std::strtoul(big, nullptr, 10);
        write_all(stdout, std::string(n, 'o'));
        std::fflush(stdout);
        write_all(stderr, std::string(n, 'e'));
        std::fflush(stderr);
        write_all(stdout, std::string(n, 'o'));
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const char* code = env("NORVIKA_STANDIN_EXIT");
    return code != nullptr ? std::atoi(code) : 0;
}
