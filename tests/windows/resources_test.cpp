// The resource script linked into a Windows GUI program, read back from the program itself
// without making a window: the version block, the icon group with its 32×32 image, and the
// manifest. Each fault is one line on standard error; the exit code counts them.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Raised only by check() and returned by WinMain as the exit code, so 0 means every check passed.
int faults = 0;

// Passing checks are printed as well. A failure does not end the run, so a caller whose next step
// needs the checked thing must return by itself.
void check(bool ok, const std::string& what) {
    std::fprintf(stderr, "%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++faults;
}

// Widens byte by byte, which is right for ASCII but would split a UTF-8 sequence into separate
// characters. The cast through unsigned char keeps bytes from 0x80 up from being sign-extended:
// 0xE9 becomes 0x00E9.
std::wstring wide(const char* s) {
    std::wstring out;
    while (*s != '\0') out += static_cast<wchar_t>(static_cast<unsigned char>(*s++));
    return out;
}

// The bytes of resource (type, name) in this program.
std::string resource(LPCWSTR type, LPCWSTR name) {
    // FindResourceW takes the name before the type, the reverse of this function's parameters. The
    // null module means the running program's own file.
    HRSRC info = FindResourceW(nullptr, name, type);
    if (info == nullptr) return {};
    HGLOBAL data = LoadResource(nullptr, info);
    const auto* bytes = static_cast<const char*>(LockResource(data));
    // The length is passed explicitly because resource data may contain zero bytes. A missing
    // resource gives an empty string, which callers count as a fault.
    return bytes != nullptr ? std::string(bytes, SizeofResource(nullptr, info)) : std::string();
}

void check_version(const std::wstring& exe) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    check(size > 0, "the program has a version block");
    if (size == 0) return;
    std::string block(size, '\0');
    if (!GetFileVersionInfoW(exe.c_str(), 0, size, block.data())) return check(false, "read it");

    // VerQueryValueW hands back pointers into `block`, so they are valid only while it lives and
    // are never freed.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) &&
        fixed != nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16,
                      fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16,
                      fixed->dwFileVersionLS & 0xFFFF);
        // NORVIKA_VERSION must be a string literal, as ".0" is joined to it at compile time; the
        // fixed block has four parts, while the strings below carry the version without that
        // suffix.
        check(std::string(text) == NORVIKA_VERSION ".0", std::string("file version ") + text);
        check(fixed->dwProductVersionMS == fixed->dwFileVersionMS &&
                  fixed->dwProductVersionLS == fixed->dwFileVersionLS,
              "product version as the file version");
        check(fixed->dwFileType == VFT_APP, "an application");
    } else {
        check(false, "fixed file information");
    }

    WORD* translation = nullptr;
    // One translation is two WORDs, language then code page, so at least 4 bytes must be there
    // before translation[1] is read.
    const bool has_translation = VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                                                reinterpret_cast<void**>(&translation), &len) &&
                                 len >= 4;
    check(has_translation && translation[0] == 0x0000 && translation[1] == 0x04B0,
          "translation: neutral language, Unicode");

    const struct {
        const char* key;
        const char* value;
    } strings[] = {
        {"CompanyName", "Velmora"},
        {"FileDescription", "Norvika"},
        {"FileVersion", NORVIKA_VERSION},
        {"ProductName", "Norvika"},
        {"ProductVersion", NORVIKA_VERSION},
        {"LegalCopyright", "Copyright (C) Velmora. All rights reserved."},
    };
    for (const auto& s : strings) {
        // The block's name is the translation pair in hex, 0000 then 04b0; if the resource script
        // changes its language or code page, this path must change with it.
        const std::wstring path = L"\\StringFileInfo\\000004b0\\" + wide(s.key);
        wchar_t* value = nullptr;
        const bool found =
            VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &len);
        check(found && value != nullptr && std::wstring(value) == wide(s.value),
              std::string(s.key) + " = " + s.value);
    }
}

#pragma pack(push, 2)
// Packing to 2 bytes makes an entry 14 bytes long; default alignment would pad it to 16 and every
// entry after the first would be read from the wrong place.
struct GroupIconEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
struct GroupIconHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

void check_icon() {
    // 32512: the standard application icon's identifier.
    const std::string group =
        resource(MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, MAKEINTRESOURCEW(32512));
    check(group.size() >= sizeof(GroupIconHeader), "icon group 32512");
    if (group.size() < sizeof(GroupIconHeader)) return;
    GroupIconHeader header;
    std::memcpy(&header, group.data(), sizeof header);
    bool found = false;
    for (WORD i = 0; i < header.count; ++i) {
        // The header takes 6 bytes, so entry 0 starts at 6 and entry 1 at 20.
        const std::size_t at = sizeof header + i * sizeof(GroupIconEntry);
        // Keeps a count larger than the data from reading past the end of the group.
        if (at + sizeof(GroupIconEntry) > group.size()) break;
        GroupIconEntry entry;
        std::memcpy(&entry, group.data() + at, sizeof entry);
        if (entry.width != 32 || entry.height != 32) continue;
        // The group holds only descriptions; the pixels are a separate resource, found by the
        // entry's id.
        const std::string image =
            resource(MAKEINTRESOURCEW(3) /* RT_ICON */, MAKEINTRESOURCEW(entry.id));
        found = !image.empty() && image.size() == entry.bytes;
    }
    check(found, "a 32x32 image in the icon group, of the size the group gives");
}

void check_manifest() {
    // A missing manifest comes back empty, so both searches fail and it counts as one fault.
    const std::string manifest =
        resource(MAKEINTRESOURCEW(24) /* RT_MANIFEST */, MAKEINTRESOURCEW(1));
    check(manifest.find("name=\"Microsoft.Windows.Common-Controls\"") != std::string::npos &&
              manifest.find("version=\"6.0.0.0\"") != std::string::npos,
          "manifest 1 asks for the common controls 6.0.0.0");
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    wchar_t exe[MAX_PATH];
    // The version functions read a file by its path, unlike resource(), which uses the loaded
    // module.
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    check_version(exe);
    check_icon();
    check_manifest();
    std::fprintf(stderr, "%d faults\n", faults);
    return faults;
}
