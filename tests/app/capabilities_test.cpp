/*
 * Pins down who may call which command, using the capability set that the program builds from its
 * own configuration. A built-in command is judged by its name, the label of the calling window and
 * whether the page is local; the outcome is a Verdict, which the refusal functions turn into text.
 * The program's own commands are judged by the origin of the page alone. The helpers for origins
 * and label patterns get cases of their own.
 */
#include "shell/capabilities.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <string>
#include <utility>

#include "app/app.h"
#include "shell/origin.h"

using norvika::shell::CapabilitySet;
using Verdict = CapabilitySet::Verdict;

TEST(CapabilityCheckTest, OnlyGrantedBuiltinsFromWindowMainOnLocalPagesPass) {
    const CapabilitySet set = norvika::build_app_context(norvika::page_assets()).capabilities;
    struct Case {
        const char* command;
        const char* window;
        bool local;
        Verdict expected;
    };
    // Each refused row breaks one condition and keeps the other two good, so the expected verdict
    // does not depend on the order in which check looks at them. The remote rows, for example, use
    // granted commands and the granted window.
    const Case cases[] = {
        // what the page uses
        {"event:listen", "main", true, Verdict::allowed},
        {"event:unlisten", "main", true, Verdict::allowed},
        {"opener:open_url", "main", true, Verdict::allowed},
        // reading state and the two toggles are granted
        {"window:is_visible", "main", true, Verdict::allowed},
        {"window:toggle_maximize", "main", true, Verdict::allowed},
        {"webview:toggle_devtools", "main", true, Verdict::allowed},
        {"notification:notify", "main", true, Verdict::allowed},
        // changing the window, or running programs, is not
        {"window:hide", "main", true, Verdict::not_granted},
        {"window:show", "main", true, Verdict::not_granted},
        {"window:close", "main", true, Verdict::not_granted},
        {"window:set_title", "main", true, Verdict::not_granted},
        {"window:set_size", "main", true, Verdict::not_granted},
        {"opener:open_path", "main", true, Verdict::not_granted},
        {"opener:run_program", "main", true, Verdict::not_granted},
        {"event", "main", true, Verdict::not_granted},
        {"", "main", true, Verdict::not_granted},
        {"EVENT:LISTEN", "main", true, Verdict::not_granted},
        // other windows get nothing: the pattern has no wildcard
        {"event:listen", "other", true, Verdict::window_not_granted},
        {"event:listen", "main2", true, Verdict::window_not_granted},
        {"event:listen", "Main", true, Verdict::window_not_granted},
        {"event:listen", "", true, Verdict::window_not_granted},
        // remote pages get nothing
        {"event:listen", "main", false, Verdict::remote_page},
        {"opener:open_url", "main", false, Verdict::remote_page},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set.check(c.command, c.window, c.local), c.expected)
            << c.command << " from " << c.window << (c.local ? " (local)" : " (remote)");
    }
}

TEST(CapabilityCheckTest, RefusalsNameTheCommandAndTheReason) {
    EXPECT_EQ(
        CapabilitySet::refusal(Verdict::not_granted, "window:hide", "main"),
        "built-in command window:hide is not allowed: the page's capability set does not grant it");
    // Of the three texts only this one quotes the window label; the other two are given a label as
    // well but leave it out.
    EXPECT_EQ(CapabilitySet::refusal(Verdict::window_not_granted, "event:listen", "other"),
              "built-in command event:listen is not allowed for window \"other\"");
    EXPECT_EQ(
        CapabilitySet::refusal(Verdict::remote_page, "event:listen", "main"),
        "built-in command event:listen is not allowed for pages outside the program's own origin");
}

TEST(CapabilityCheckTest, OwnCommandsAnswerOnlyPagesOfTheProgramsOrigin) {
    using norvika::shell::is_app_origin;
    // Scheme and host decide here: path, query and fragment make no difference, while the right
    // scheme with the host "other" is remote, and so is an empty address.
    const std::pair<const char*, Verdict> cases[] = {
        {"norvika://localhost/", Verdict::allowed},
        {"norvika://localhost/plans?x=1#y", Verdict::allowed},
        {"about:blank", Verdict::remote_page},
        {"about:srcdoc", Verdict::remote_page},
        {"data:text/html,<script>1</script>", Verdict::remote_page},
        {"https://example.com/", Verdict::remote_page},
        {"file:///index.html", Verdict::remote_page},
        {"norvika://other/", Verdict::remote_page},
        {"", Verdict::remote_page},
    };
    for (const auto& [url, verdict] : cases) {
        // check_own is given neither command nor window, so the answer about the origin is all
        // that can change its verdict.
        EXPECT_EQ(CapabilitySet::check_own(is_app_origin(QUrl(url))), verdict) << url;
    }
    EXPECT_EQ(CapabilitySet::own_refusal(Verdict::remote_page, "get_setting"),
              "command get_setting is not allowed for pages outside the program's own origin");
}

TEST(CapabilityCheckTest, WindowPatternsMatchWholeLabels) {
    using norvika::shell::glob_match;
    EXPECT_TRUE(glob_match("main", "main"));
    EXPECT_FALSE(glob_match("main", "mainx"));
    EXPECT_FALSE(glob_match("main", "xmain"));
    EXPECT_TRUE(glob_match("*", ""));
    EXPECT_TRUE(glob_match("win-*", "win-2"));
    // The star may match nothing, but the hyphen before it must be present.
    EXPECT_FALSE(glob_match("win-*", "win"));
    // The first star takes XX and the second takes Y. In the next case nothing is left for the
    // final c, so the match fails.
    EXPECT_TRUE(glob_match("a*b*c", "aXXbYc"));
    EXPECT_FALSE(glob_match("a*b*c", "aXXbY"));
    EXPECT_TRUE(glob_match("m?in", "main"));
    // A question mark takes exactly one character: here it uses up the i, and the pattern's own i
    // then meets the n.
    EXPECT_FALSE(glob_match("m?in", "min"));
}

TEST(OriginTest, OnlyTheProgramsOwnSchemeAndHostAreLocal) {
    using norvika::shell::app_url;
    using norvika::shell::is_app_origin;
    // The name index.html and the empty path both give the root address; another path is kept
    // behind the host.
    EXPECT_EQ(app_url("index.html").toString(), "norvika://localhost/");
    EXPECT_EQ(app_url("").toString(), "norvika://localhost/");
    EXPECT_EQ(app_url("help").toString(), "norvika://localhost/help");
    EXPECT_TRUE(is_app_origin(QUrl("norvika://localhost/plans")));
    EXPECT_TRUE(is_app_origin(QUrl("norvika://localhost/")));
    // The right scheme and host are not enough: a port or a user name in the address also makes it
    // foreign.
    for (const char* url : {"norvika://other/", "http://localhost/", "https://localhost/",
                            "file:///index.html", "norvika://localhost:8080/",
                            "norvika://user@localhost/", "about:blank", "data:text/html,x"}) {
        EXPECT_FALSE(is_app_origin(QUrl(url))) << url;
    }
}
