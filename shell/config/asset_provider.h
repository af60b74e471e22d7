#pragma once
// Serves the embedded web assets by request path.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/embedded_assets.h"

namespace kelvanor::config {

struct ServedAsset {
  std::string path;  // the table entry that answered, with its leading "/"
  std::string bytes;
  std::string mime_type;
};

class AssetProvider {
 public:
  AssetProvider(std::span<const EmbeddedAsset> table, std::span<const std::string_view> script_hashes);

  // The entry stored under exactly this path ("/index.html"), if any.
  const EmbeddedAsset* find(std::string_view path) const;

  // The asset for one request path, with the single-page-application fallbacks;
  // nullopt only when not even "/index.html" exists, or the stored stream is corrupt.
  std::optional<ServedAsset> serve(std::string_view request_path) const;

  std::span<const std::string_view> script_hashes() const { return script_hashes_; }
  // Hashes of inline scripts per page; the build puts none in, since no policy is sent.
  const std::unordered_map<std::string, std::vector<std::string>>& inline_script_hashes() const {
    return inline_hashes_;
  }
  std::span<const EmbeddedAsset> table() const { return table_; }

 private:
  std::span<const EmbeddedAsset> table_;
  std::span<const std::string_view> script_hashes_;
  std::unordered_map<std::string, std::vector<std::string>> inline_hashes_;
};

// Decompresses one brotli stream of a known size; nullopt when it does not decode to exactly that size.
std::optional<std::string> decompress_asset(const EmbeddedAsset& asset);

// The media type of a served file: ".svg" first, then the content's signature, then the extension.
std::string media_type_for(std::string_view path, std::string_view content);

}  // namespace kelvanor::config
