/*
 * Compares the built-in configuration with literal values: names and version, the main window, the
 * default icon and the granted commands. The last test then builds the application context from
 * that configuration and checks that the same values arrive there. A deliberate change to the
 * configuration therefore has to be repeated here.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "app/app.h"
#include "config/app_config.h"
#include "config/capabilities.h"

using namespace norvika;

TEST(ConfigTest, IdentityWindowAndPackageCarryTheSameNamesAndVersion) {
    EXPECT_EQ(config::identity().product_name, "Norvika");
    EXPECT_EQ(config::identity().version, "1.0.0");
    EXPECT_EQ(config::identity().identifier, "com.vqr.qlx");
    // Compared with identity() instead of a literal, so the two sources cannot drift apart
    // unnoticed.
    EXPECT_EQ(config::package_info().version, config::identity().version);
    EXPECT_EQ(config::package_info().name, config::identity().product_name);
    EXPECT_EQ(config::package_info().description, "Norvika系统");

    const auto& w = config::main_window();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "Norvika系统");
    EXPECT_EQ(w.width, 1200);
    EXPECT_EQ(w.height, 800);
    EXPECT_EQ(w.min_width, 900);
    EXPECT_EQ(w.min_height, 600);
    EXPECT_TRUE(w.visible && w.resizable && w.maximizable && w.minimizable && w.closable);
}

TEST(ConfigTest, DefaultWindowIconIsAWhiteLetterOnTheHeaderBlue) {
    const auto& icon = config::default_window_icon();
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    // 32 * 32 pixels of four bytes make 4096. This has to be an ASSERT, because the loop below
    // indexes the buffer without further checks.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    int white = 0, blended = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Rows follow each other without padding: the pixel at x = 8, y = 5 starts at byte (5
            // * 32 + 8) * 4 = 672.
            const auto* p = &icon.rgba[(y * 32 + x) * 4];
            ASSERT_EQ(p[3], 255) << "opaque at " << x << "," << y;
            const bool background = p[0] == 0x40 && p[1] == 0x9e && p[2] == 0xff;
            if (background) continue;
            EXPECT_TRUE(y >= 5 && y <= 24 && x >= 8 && x <= 22)
                << "letter outside its box at " << x << "," << y;
            (p[0] == 0xff && p[1] == 0xff && p[2] == 0xff) ? ++white : ++blended;
        }
    }
    // The bounds leave room for small changes in how the letter is drawn. Pixels that are neither
    // background nor pure white count as blended and must stay under half the white ones: with 151
    // white, at most 74.
    EXPECT_GT(white, 130);
    EXPECT_LT(white, 190);
    EXPECT_LT(blended, white / 2);
}

TEST(ConfigTest, CapabilitySetGrantsTheDefaultPermissionsByComponent) {
    const auto& cap = config::default_capability();
    ASSERT_EQ(cap.windows.size(), 1u);
    EXPECT_EQ(cap.windows[0], "main");
    EXPECT_TRUE(cap.local_pages_only);
    EXPECT_EQ(cap.allowed.size(), 109u);

    std::map<std::string, int> by_component;
    std::set<std::pair<std::string, std::string>> seen;
    std::pair<std::string, std::string> previous;
    for (const auto& entry : cap.allowed) {
        const std::pair<std::string, std::string> key{std::string(entry.component),
                                                      std::string(entry.command)};
        // The strict comparison catches duplicates as well as wrong order. The first entry is
        // compared with a pair of empty strings, which sorts before any real key.
        EXPECT_LT(previous, key) << "sorted and unique: " << key.first << ":" << key.second;
        previous = key;
        ++by_component[key.first];
    }
    // These counts add up to the 109 checked above. Comparing whole maps also fails on a component
    // that is missing or not listed here.
    const std::map<std::string, int> expected{
        {"app", 8},     {"event", 4},         {"image", 5},  {"menu", 22},
        {"path", 8},    {"resources", 1},     {"tray", 12},  {"webview", 4},
        {"window", 28}, {"notification", 16}, {"opener", 1},
    };
    EXPECT_EQ(by_component, expected);
}

TEST(AppContextTest, BuiltFromTheConfigurationAndThePage) {
    const shell::AppContext context = build_app_context(page_assets());
    EXPECT_EQ(context.product_name, "Norvika");
    EXPECT_EQ(context.version, "1.0.0");
    ASSERT_EQ(context.windows.size(), 1u);
    EXPECT_EQ(context.windows[0].label, "main");
    EXPECT_EQ(context.windows[0].start_address, "index.html");
    for (const auto& a : config::default_capability().allowed) {
        EXPECT_TRUE(
            context.capabilities.contains(std::string(a.component) + ":" + std::string(a.command)))
            << a.component << ":" << a.command;
    }
    EXPECT_EQ(context.default_window_icon.rgba.size(), 4096u);
    // Assets are looked up with a leading slash, although the window's start address is written
    // without one.
    EXPECT_NE(context.assets.find("/index.html"), nullptr);
}
