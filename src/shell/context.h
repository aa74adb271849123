// What the application is built from: identity, the configured windows, the default
// window icon, the embedded page assets and the capability set. Built once before the
// event loop starts and only read afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shell/assets.h"
#include "shell/capabilities.h"

namespace norvika::shell {

struct WindowConfig {
    std::string label;
    // "index.html" stands for the root "/" of the program's origin; any other address is
    // joined to the origin.
    std::string start_address = "index.html";
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool visible = true;
    bool resizable = true;
};

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;  // 4 bytes a pixel, rows top to bottom
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    RgbaImage default_window_icon;
    EmbeddedAssets assets;
    CapabilitySet capabilities;
};

}  // namespace norvika::shell
