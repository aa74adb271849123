/*
 * Answers requests for the program's own files from a table of Brotli streams in memory. serve
 * turns the request path into a table key, trying fallbacks in order, and decompresses the entry
 * it finds, anew on every call, as nothing is cached. The table is only viewed, not copied.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace norvika::shell {

EmbeddedAssets::EmbeddedAssets(std::span<const AssetEntry> table) : table_(table) {}

const AssetEntry* EmbeddedAssets::find(std::string_view key) const {
    for (const auto& entry : table_) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

const AssetEntry* EmbeddedAssets::resolve(std::string_view request_path) const {
    if (!request_path.empty() && request_path.front() == '/') request_path.remove_prefix(1);
    std::string path = request_path.empty() ? std::string("index.html") : std::string(request_path);
    // For "/about" the keys tried are "/about", "/about.html", "/about/index.html" and
    // "/index.html", so an unknown path gets the start page and not a failure.
    const std::array<std::string, 4> candidates{
        "/" + path,
        "/" + path + ".html",
        "/" + path + "/index.html",
        std::string("/index.html"),
    };
    for (const auto& key : candidates) {
        if (const AssetEntry* entry = find(key)) return entry;
    }
    return nullptr;
}

std::optional<QByteArray> EmbeddedAssets::serve(std::string_view request_path) const {
    const AssetEntry* entry = resolve(request_path);
    if (!entry) return std::nullopt;
    // An empty result can therefore mean either no entry or a damaged stream.
    return brotli_decode(entry->data, entry->size);
}

std::optional<QByteArray> brotli_decode(const unsigned char* data, std::size_t size) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    QByteArray out;
    std::array<std::uint8_t, 64 * 1024> buffer{};
    const std::uint8_t* next_in = data;
    std::size_t avail_in = size;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // The initial value only lets the loop start. The decoder moves next_in and avail_in on, so
    // each pass continues where the last one stopped: 150 KiB of output takes passes of 64, 64 and
    // 22.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t* next_out = buffer.data();
        std::size_t avail_out = buffer.size();
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out,
                                               nullptr);
        out.append(reinterpret_cast<const char*>(buffer.data()),
                   static_cast<qsizetype>(buffer.size() - avail_out));
    }
    BrotliDecoderDestroyInstance(state);
    // A stream that ends early asks for more input; trailing bytes after the end are damage too.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    return out;
}

QByteArray mime_type_for(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html"},   {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},     {".json", "application/json"}, {".svg", "image/svg+xml"},
        {".png", "image/png"},    {".ico", "image/x-icon"},      {".jpg", "image/jpeg"},
        {".woff2", "font/woff2"}, {".woff", "font/woff"},        {".ttf", "font/ttf"},
        {".txt", "text/plain"},   {".wasm", "application/wasm"},
    };
    for (const auto& [ext, type] : kTypes) {
        // The dot is part of the ending, so "x.mjs" does not match ".js" and the order of the
        // table does not matter. The comparison is case-sensitive: "A.PNG" gets the default type.
        if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) {
            return QByteArray(type.data(), static_cast<qsizetype>(type.size()));
        }
    }
    return "application/octet-stream";
}

}  // namespace norvika::shell
