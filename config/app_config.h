// The program's built-in configuration: identity, the window `main`, the package
// information and the default window icon. Fixed when the program is built; nothing here
// is read from disk or changes while the program runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace norvika::config {

struct Identity {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
};

struct WindowSettings {
    std::string_view label;
    // Opened as the root "/" of the program's own origin.
    std::string_view start_address;
    std::string_view title;
    int width;
    int height;
    int min_width;
    int min_height;
    bool visible;
    bool resizable;
    bool maximizable;
    bool minimizable;
    bool closable;
};

struct PackageInfo {
    std::string_view name;
    std::string_view version;
    std::string_view authors;
    std::string_view description;
    std::string_view short_name;
};

struct Icon {
    int width;
    int height;
    // 8-bit RGBA, rows from top to bottom, uncompressed.
    std::span<const std::uint8_t> rgba;
};

const Identity& identity();
const WindowSettings& main_window();
const PackageInfo& package_info();
const Icon& default_window_icon();

}  // namespace norvika::config
