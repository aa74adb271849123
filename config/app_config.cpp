/*
 * Hands out the built-in settings as references to function-local statics, so callers may keep
 * them, and the views inside, while the program runs. The version text comes from one macro, which
 * keeps identity and package information in step.
 */
#include "app_config.h"

#include "norvika_version.h"
#include "window_icon_data.h"

namespace norvika::config {

const Identity& identity() {
    static constexpr Identity value{
        .product_name = "Norvika",
        .version = NORVIKA_VERSION_TEXT,
        .identifier = "com.vqr.qlx",
    };
    return value;
}

const WindowSettings& main_window() {
    static constexpr WindowSettings value{
        .label = "main",
        .start_address = "index.html",
        .title = "Norvika系统",
        .width = 1200,
        .height = 800,
        .min_width = 900,
        .min_height = 600,
        .visible = true,
        .resizable = true,
        .maximizable = true,
        .minimizable = true,
        .closable = true,
    };
    return value;
}

const PackageInfo& package_info() {
    static constexpr PackageInfo value{
        .name = "Norvika",
        .version = NORVIKA_VERSION_TEXT,
        .authors = "you",
        .description = "Norvika系统",
        .short_name = "qlx",
    };
    return value;
}

const Icon& default_window_icon() {
    // The span only points at the pixel array. At four bytes a pixel, a 32 by 32 icon needs 4096
    // bytes, so size and data must change together.
    static const Icon value{32, 32,
                            std::span<const std::uint8_t>(window_icon_rgba, window_icon_rgba_size)};
    return value;
}

}  // namespace norvika::config
