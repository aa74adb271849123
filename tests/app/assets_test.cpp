/*
 * Tests how request paths are matched to embedded files and how their Brotli data is unpacked. The
 * first tests build small tables in memory from texts compressed on the spot, so the expected
 * answers are known exactly. The last one checks the real page from norvika::page_assets for its
 * structure, since its content is not fixed here.
 */
#include "shell/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"

using norvika::shell::AssetEntry;
using norvika::shell::EmbeddedAssets;

namespace {

std::vector<unsigned char> brotli(const std::string& text) {
    // In and out value: the encoder reads the buffer's capacity from it and stores the compressed
    // length there, to which the vector is then cut.
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::vector<unsigned char> out(size);
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, 22, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    out.resize(size);
    return out;
}

// A small site: each file's content is its own name, so a lookup shows what it found.
class SmallSite : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* key :
             {"/index.html", "/about.html", "/docs/index.html", "/app.js", "/docs.html"}) {
            packed_.push_back(brotli(key));
        }
        // Must list the same keys in the same order as the loop above, because packed_[i] becomes
        // the content of keys[i].
        const char* keys[] = {"/index.html", "/about.html", "/docs/index.html", "/app.js",
                              "/docs.html"};
        for (std::size_t i = 0; i < packed_.size(); ++i)
            table_.push_back({keys[i], packed_[i].data(), packed_[i].size()});
        assets_ = EmbeddedAssets(table_);
    }
    // The marker text keeps a missing answer apart from a file that is empty.
    std::string served(const std::string& path) const {
        auto bytes = assets_.serve(path);
        return bytes ? bytes->toStdString() : std::string("<nothing>");
    }
    // The table entries point into these buffers, so they must stay unchanged while assets_ is in
    // use. Members are destroyed in reverse order, so the buffers go last.
    std::vector<std::vector<unsigned char>> packed_;
    std::vector<AssetEntry> table_;
    EmbeddedAssets assets_;
};

}  // namespace

TEST_F(SmallSite, RequestsFollowThePathThenHtmlThenIndexThenTheHostDocument) {
    // The site holds both "/docs.html" and "/docs/index.html" so that a wrong order of fallbacks
    // shows up in the "/docs" case. For "/docs/" a trimmed slash would give "/docs.html" and a
    // tidied join "/docs/index.html"; neither is expected.
    const std::pair<std::string, std::string> cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/app.js", "/app.js"},
        {"/about", "/about.html"},  // path + ".html"
        {"/about.html", "/about.html"},
        {"/docs", "/docs.html"},    // ".html" comes before "/index.html"
        {"/docs/", "/index.html"},  // the fallbacks are plain joins: "docs//index.html" is no key
        {"/plans", "/index.html"},  // a route of the page: the host document
        {"/sampling", "/index.html"},
        {"/favicon.ico", "/index.html"},
        {"/assets/missing.js", "/index.html"},
        {"//index.html", "/index.html"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(served(path), expected) << path;
    }
}

// Unlike serve, find has no fallbacks: the leading slash and the letter case must match.
TEST_F(SmallSite, FindUsesExactKeys) {
    EXPECT_NE(assets_.find("/app.js"), nullptr);
    EXPECT_EQ(assets_.find("app.js"), nullptr);
    EXPECT_EQ(assets_.find("/APP.JS"), nullptr);
}

TEST(EmbeddedAssetsTest, WithoutAHostDocumentUnknownPathsGetNothing) {
    const auto packed = brotli("x");
    const AssetEntry table[] = {{"/a.js", packed.data(), packed.size()}};
    EmbeddedAssets assets(table);
    // With no "/index.html" in the table, the last fallback has nothing to give either.
    EXPECT_EQ(assets.resolve("/"), nullptr);
    EXPECT_FALSE(assets.serve("/plans"));
    EXPECT_EQ(assets.serve("/a.js")->toStdString(), "x");
}

TEST(BrotliDecodeTest, DamagedOrTruncatedStreamsGiveNothing) {
    // A long run of one letter compresses to very little, so the decoder has to produce far more
    // bytes than it is given.
    const std::string text(100000, 'a');
    auto packed = brotli(text + "tail");
    // The intact stream is checked first, so the refusals below can be put down to the damage.
    ASSERT_EQ(norvika::shell::brotli_decode(packed.data(), packed.size())->toStdString(),
              text + "tail");
    EXPECT_FALSE(norvika::shell::brotli_decode(packed.data(), packed.size() / 2));
    auto extra = packed;
    // A complete stream followed by one more byte is refused as well, not decoded with the rest
    // ignored.
    extra.push_back(0x42);
    EXPECT_FALSE(norvika::shell::brotli_decode(extra.data(), extra.size()));
    const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
    EXPECT_FALSE(norvika::shell::brotli_decode(junk, sizeof junk));
    // The empty stream is valid Brotli for the empty file.
    const auto empty = brotli("");
    // An empty file is a present value of size 0, which callers can tell from a failed decode.
    EXPECT_EQ(norvika::shell::brotli_decode(empty.data(), empty.size())->size(), 0);
}

TEST(MimeTypeTest, ByFileName) {
    EXPECT_EQ(norvika::shell::mime_type_for("/index.html"), "text/html");
    EXPECT_EQ(norvika::shell::mime_type_for("/assets/index-abc.js"), "text/javascript");
    EXPECT_EQ(norvika::shell::mime_type_for("/assets/index-abc.css"), "text/css");
    EXPECT_EQ(norvika::shell::mime_type_for("/x.svg"), "image/svg+xml");
    // A name without an extension gets the generic binary type.
    EXPECT_EQ(norvika::shell::mime_type_for("/noextension"), "application/octet-stream");
}

// The page as the program carries it.
TEST(PageAssetsTest, HoldTheHostDocumentOneScriptAndOneStylesheet) {
    const EmbeddedAssets assets = norvika::page_assets();
    int scripts = 0, sheets = 0;
    std::string script_key;
    for (const auto& entry : assets.entries()) {
        const std::string key(entry.key);
        // Lookups use exact keys and request paths start with a slash, so a key without one would
        // not be found by its path.
        ASSERT_EQ(key.front(), '/');
        // The comma keeps both actions under the `if`; the key is kept for the checks on the
        // script below.
        if (key.ends_with(".js")) ++scripts, script_key = key;
        if (key.ends_with(".css")) ++sheets;
    }
    EXPECT_EQ(scripts, 1);
    EXPECT_EQ(sheets, 1);
    // An ASSERT, as the next step dereferences what serve returns for "/".
    ASSERT_NE(assets.find("/index.html"), nullptr);

    const std::string host = assets.serve("/")->toStdString();
    EXPECT_TRUE(host.starts_with("<!DOCTYPE html>") || host.starts_with("<!doctype html>"))
        << host.substr(0, 40);
    EXPECT_NE(host.find(script_key), std::string::npos) << "the host document names the script";
    // Page routes and an icon that is not embedded must all give the same bytes as "/".
    for (const char* path :
         {"/index.html", "/plans", "/sampling", "/reports", "/settings", "/favicon.ico"}) {
        EXPECT_EQ(assets.serve(path)->toStdString(), host) << path;
    }
    const auto script = assets.serve(script_key);
    ASSERT_TRUE(script);
    // The entry's size is that of the stored data, so a larger decoded script shows that it was
    // compressed.
    EXPECT_GT(script->size(), static_cast<qsizetype>(assets.find(script_key)->size))
        << "stored compressed";
    // The script runs its modules at its top level: no CommonJS shell around the whole of
    // it (one huge function, parsed twice), and only ASCII, which the web view reads as
    // one-byte text.
    const std::string text = script->toStdString();
    // Only the last 200 bytes are searched, which keeps the regex off the whole script; the
    // condition stops the subtraction from wrapping on a shorter text.
    const std::string tail = text.substr(text.size() > 200 ? text.size() - 200 : 0);
    EXPECT_FALSE(std::regex_search(tail, std::regex(R"(export default [\w$]+\(\);?\s*$)"))) << tail;
    // The cast matters where char is signed: bytes from 80 up would be negative there and never
    // pass the comparison.
    const auto wide = std::find_if(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    EXPECT_EQ(wide, text.end()) << "non-ASCII at byte " << (wide - text.begin());
}
