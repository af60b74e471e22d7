/*
 * Finds the embedded file that answers a request path, unpacks it and works out its media type.
 * serve normalises the path, tries a short list of table paths through find, decompresses the
 * first hit and passes the matched path and its bytes to media_type_for. The provider holds spans
 * over the table and the script hashes, not copies, so the storage behind them must outlive it.
 */
#include "config/asset_provider.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace kelvanor::config {

AssetProvider::AssetProvider(std::span<const EmbeddedAsset> table, std::span<const std::string_view> script_hashes)
    : table_(table), script_hashes_(script_hashes) {}

const EmbeddedAsset* AssetProvider::find(std::string_view path) const {
  // The binary search needs the table sorted by path in plain byte order; an entry out of place
  // can be missed although it exists.
  auto it = std::lower_bound(table_.begin(), table_.end(), path,
                             [](const EmbeddedAsset& asset, std::string_view key) { return asset.path < key; });
  if (it == table_.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<ServedAsset> AssetProvider::serve(std::string_view request_path) const {
  std::string_view path = request_path;
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const std::string key = path.empty() ? std::string("index.html") : std::string(path);

  // For "/settings/" the key is "settings" and the order is "/settings", "/settings.html",
  // "/settings/index.html", then "/index.html", so an unknown path still gets the start page.
  const std::array<std::string, 4> candidates = {"/" + key, "/" + key + ".html", "/" + key + "/index.html",
                                                 "/index.html"};
  for (const auto& candidate : candidates) {
    const EmbeddedAsset* asset = find(candidate);
    if (asset == nullptr) continue;
    auto bytes = decompress_asset(*asset);
    // A hit that fails to decompress ends the search; going on would answer with a different page
    // in its place.
    if (!bytes) return std::nullopt;
    std::string type = media_type_for(candidate, *bytes);
    return ServedAsset{candidate, std::move(*bytes), std::move(type)};
  }
  return std::nullopt;
}

std::optional<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  // Goes in as the room available and comes back as the bytes written, so a stream that is too
  // long fails in the decoder and one that is too short is caught by the size comparison.
  std::size_t decoded = asset.size;
  // An empty output buffer still needs a valid pointer for the decoder.
  uint8_t empty = 0;
  uint8_t* target = asset.size == 0 ? &empty : reinterpret_cast<uint8_t*>(out.data());
  if (BrotliDecoderDecompress(asset.compressed.size(), reinterpret_cast<const uint8_t*>(asset.compressed.data()),
                              &decoded, target) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != asset.size) {
    return std::nullopt;
  }
  return out;
}

namespace {

bool starts_with(std::string_view content, std::string_view magic) { return content.substr(0, magic.size()) == magic; }

// Types recognisable from the first bytes of a file; empty when nothing matches.
std::string sniff(std::string_view c) {
  using namespace std::string_view_literals;
  if (starts_with(c, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with(c, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts_with(c, "GIF87a"sv) || starts_with(c, "GIF89a"sv)) return "image/gif";
  // RIFF also wraps other formats such as WAV, so bytes 8 to 11 decide. The size test comes first
  // because substr throws when it starts past the end.
  if (c.size() >= 12 && starts_with(c, "RIFF"sv) && c.substr(8, 4) == "WEBP"sv) return "image/webp";
  if (starts_with(c, "%PDF-"sv)) return "application/pdf";
  if (starts_with(c, "wOFF"sv)) return "application/font-woff";
  if (starts_with(c, "wOF2"sv)) return "application/font-woff";
  // The sv suffix keeps the zero bytes; as a plain C string this signature would end at its first
  // byte and match everything.
  if (starts_with(c, "\x00\x01\x00\x00\x00"sv) || starts_with(c, "OTTO"sv)) return "application/font-sfnt";
  if (starts_with(c, "PK\x03\x04"sv)) return "application/zip";
  if (starts_with(c, "\x1F\x8B"sv)) return "application/gzip";
  return {};
}

std::string by_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  // Cutting off the directories first keeps a dot in a folder name from counting: "/v1.2/readme"
  // has no extension.
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const auto ext = name.substr(dot + 1);
  if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl") return "text/css";
  if (ext == "csv") return "text/csv";
  if (ext == "html") return "text/html";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "json") return "application/json";
  if (ext == "jsonld") return "application/ld+json";
  if (ext == "mp4") return "video/mp4";
  if (ext == "rtf") return "application/rtf";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "txt") return "text/plain";
  return "application/octet-stream";
}

}  // namespace

std::string media_type_for(std::string_view path, std::string_view content) {
  if (path.ends_with(".svg")) return "image/svg+xml";
  std::string sniffed = sniff(content);
  if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  return by_extension(path);
}

}  // namespace kelvanor::config
