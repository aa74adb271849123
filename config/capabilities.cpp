#include "capabilities.h"

#include <array>

namespace norvika::config {
namespace {

constexpr std::array<std::string_view, 1> kWindows{"main"};

// The default permissions of the shell's core components, of the notification service
// and of the URL-opening service. The page may read the window's and the web view's
// state but not change it (except the maximize toggle and the developer-tools toggle); it
// may build menus, tray icons and images, use events, resolve paths, show notifications
// and open a URL. It may not hide, show, move, resize, retitle or close the window, and
// of the URL-opening service only the opening of a URL is granted, not running programs.
constexpr AllowedCommand kAllowed[] = {
    // application (8)
    {"app", "bundle_type"},
    {"app", "identifier"},
    {"app", "name"},
    {"app", "register_listener"},
    {"app", "remove_listener"},
    {"app", "shell_version"},
    {"app", "supports_multiple_windows"},
    {"app", "version"},
    // event (4)
    {"event", "emit"},
    {"event", "emit_to"},
    {"event", "listen"},
    {"event", "unlisten"},
    // image (5)
    {"image", "from_bytes"},
    {"image", "from_path"},
    {"image", "new"},
    {"image", "rgba"},
    {"image", "size"},
    // menu (22)
    {"menu", "append"},
    {"menu", "create_default"},
    {"menu", "get"},
    {"menu", "insert"},
    {"menu", "is_checked"},
    {"menu", "is_enabled"},
    {"menu", "items"},
    {"menu", "new"},
    {"menu", "popup"},
    {"menu", "prepend"},
    {"menu", "remove"},
    {"menu", "remove_at"},
    {"menu", "set_accelerator"},
    {"menu", "set_as_app_menu"},
    {"menu", "set_as_help_menu"},
    {"menu", "set_as_window_list_menu"},
    {"menu", "set_as_window_menu"},
    {"menu", "set_checked"},
    {"menu", "set_enabled"},
    {"menu", "set_icon"},
    {"menu", "set_text"},
    {"menu", "text"},
    // notification service (16)
    {"notification", "batch"},
    {"notification", "cancel"},
    {"notification", "cancel_all"},
    {"notification", "create_channel"},
    {"notification", "delete_channel"},
    {"notification", "get_active"},
    {"notification", "get_pending"},
    {"notification", "is_permission_granted"},
    {"notification", "list_channels"},
    {"notification", "notify"},
    {"notification", "register_action_types"},
    {"notification", "register_listener"},
    {"notification", "remove_active"},
    {"notification", "remove_all_active"},
    {"notification", "remove_listener"},
    {"notification", "request_permission"},
    // URL-opening service (1)
    {"opener", "open_url"},
    // path (8)
    {"path", "basename"},
    {"path", "dirname"},
    {"path", "extname"},
    {"path", "is_absolute"},
    {"path", "join"},
    {"path", "normalize"},
    {"path", "resolve"},
    {"path", "resolve_directory"},
    // resources (1)
    {"resources", "close"},
    // tray (12)
    {"tray", "get_by_id"},
    {"tray", "new"},
    {"tray", "remove_by_id"},
    {"tray", "set_icon"},
    {"tray", "set_icon_as_template"},
    {"tray", "set_menu"},
    {"tray", "set_show_menu_on_left_click"},
    {"tray", "set_temp_dir_path"},
    {"tray", "set_title"},
    {"tray", "set_tooltip"},
    {"tray", "set_visible"},
    {"tray", "set_visible_on_all_workspaces"},
    // web view (4)
    {"webview", "list"},
    {"webview", "position"},
    {"webview", "size"},
    {"webview", "toggle_devtools"},
    // window (28)
    {"window", "available_monitors"},
    {"window", "current_monitor"},
    {"window", "cursor_position"},
    {"window", "get_by_label"},
    {"window", "inner_position"},
    {"window", "inner_size"},
    {"window", "is_always_on_top"},
    {"window", "is_closable"},
    {"window", "is_decorated"},
    {"window", "is_enabled"},
    {"window", "is_focused"},
    {"window", "is_fullscreen"},
    {"window", "is_maximizable"},
    {"window", "is_maximized"},
    {"window", "is_minimizable"},
    {"window", "is_minimized"},
    {"window", "is_resizable"},
    {"window", "is_visible"},
    {"window", "label"},
    {"window", "list"},
    {"window", "monitor_from_point"},
    {"window", "outer_position"},
    {"window", "outer_size"},
    {"window", "primary_monitor"},
    {"window", "scale_factor"},
    {"window", "theme"},
    {"window", "title"},
    {"window", "toggle_maximize"},
};

}  // namespace

const Capability& default_capability() {
    static const Capability value{
        .windows = kWindows,
        .local_pages_only = true,
        .allowed = kAllowed,
    };
    return value;
}

}  // namespace norvika::config
