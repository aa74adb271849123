// The page's files compiled into the program, one Brotli stream per file, and the lookup
// that answers the web view's requests for the program's own origin.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvika::shell {

struct AssetEntry {
    std::string_view key;  // absolute path with forward slashes, e.g. "/index.html"
    const unsigned char* data;
    std::size_t size;
};

class EmbeddedAssets {
public:
    EmbeddedAssets() = default;
    // `table` must outlive the record (the generated table is static).
    explicit EmbeddedAssets(std::span<const AssetEntry> table);

    // The asset stored under `key` ("/index.html"), or null.
    const AssetEntry* find(std::string_view key) const;

    // The asset that answers a request path: the path itself, then path + ".html", then
    // path + "/index.html", then "index.html". Null only when not even "index.html" is
    // there. The empty path and "/" stand for "index.html".
    const AssetEntry* resolve(std::string_view request_path) const;

    // The decompressed bytes answering `request_path`, or nothing.
    std::optional<QByteArray> serve(std::string_view request_path) const;

    std::span<const AssetEntry> entries() const { return table_; }

private:
    std::span<const AssetEntry> table_;
};

// Decodes one Brotli stream; nothing when the stream is damaged or truncated.
std::optional<QByteArray> brotli_decode(const unsigned char* data, std::size_t size);

// The Content-Type for a served file, chosen by its name.
QByteArray mime_type_for(std::string_view path);

}  // namespace norvika::shell
