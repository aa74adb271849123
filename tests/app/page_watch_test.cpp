// What the shell decides about its page without a web view: how often a failing page is
// loaded again, and how much of a page message reaches standard error.
#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <utility>
#include <vector>

#include "shell/reload_budget.h"
#include "shell/window.h"

using namespace norvika::shell;
using namespace std::chrono_literals;

namespace {

TEST(ReloadBudget, AllowsSoManyReloadsWithinAnySpanOfTime) {
    // Seconds since a start, and whether a reload is allowed then: three a minute.
    const std::vector<std::pair<int, bool>> steps = {
        {0, true},   {1, true},    {2, true},   {3, false},  // a page that dies at once, again
        {59, false}, {60, true},   {61, true},               // the first ones have aged out
        {62, true},  {119, false}, {200, true},
    };
    ReloadBudget budget(3, 60s);
    const auto start = ReloadBudget::Clock::time_point{};
    for (const auto& [second, allowed] : steps) {
        EXPECT_EQ(budget.take(start + std::chrono::seconds(second)), allowed) << "at " << second;
    }
}

TEST(ReloadBudget, ARefusedReloadIsNotCounted) {
    ReloadBudget budget(1, 60s);
    const auto start = ReloadBudget::Clock::time_point{};
    EXPECT_TRUE(budget.take(start));
    for (int s = 1; s < 60; s += 7) EXPECT_FALSE(budget.take(start + std::chrono::seconds(s)));
    EXPECT_TRUE(budget.take(start + 60s));
}

TEST(ConsoleMessage, IsCutAtItsBoundWithItsFullLength) {
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two halves
    const struct {
        QString message;
        QString shown;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("short"), QStringLiteral("short")},
        {QString(10, QLatin1Char('x')), QString(10, QLatin1Char('x'))},
        {QString(11, QLatin1Char('x')),
         QString(10, QLatin1Char('x')) + QStringLiteral("… (11 characters in all)")},
        // The bound falls between the two halves of a character: the whole character goes.
        {QString(9, QLatin1Char('x')) + pair + QStringLiteral("yy"),
         QString(9, QLatin1Char('x')) + QStringLiteral("… (13 characters in all)")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bounded_console_message(c.message, 10), c.shown) << c.message.toStdString();
    }
    const QString huge(64 * 1024 * 1024, QLatin1Char('m'));
    EXPECT_LE(bounded_console_message(huge, WebPage::kConsoleMessageChars).size(),
              WebPage::kConsoleMessageChars + 40);
}

}  // namespace
