/*
 * Checks which embedded file answers a request path, with what media type and which bytes. The
 * lookup table goes through serve, which may fall back to another page, while find is tested for
 * exact matches. Expected bytes are read at run time from the fixture tree under
 * KELVANOR_FIXTURES, so the embedded table has to be built from that same tree. The media type
 * rules are also driven on their own, with literal content.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <sstream>

#include "config/asset_provider.h"

namespace kelvanor::config {
namespace {

AssetProvider fixture() { return AssetProvider(embedded_assets(), embedded_script_hashes()); }

// The path must start with a slash, as it is appended directly to "/web". A file that cannot be
// opened gives an empty string, the same result as an empty file.
std::string fixture_file(const std::string& path) {
  std::ifstream in(std::string(KELVANOR_FIXTURES) + "/web" + path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One request and its expected answer. The served path doubles as the fixture's file name, so a
// row also fixes the bytes.
struct LookupCase {
  const char* request;
  const char* served;
  const char* type;
};

class AssetLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(AssetLookup, ServesTheRightFileAndType) {
  const auto& c = GetParam();
  auto asset = fixture().serve(c.request);
  // Stops this case when nothing was served, because the lines below dereference the result.
  ASSERT_TRUE(asset.has_value()) << c.request;
  EXPECT_EQ(asset->path, c.served) << c.request;
  EXPECT_EQ(asset->mime_type, c.type) << c.request;
  EXPECT_EQ(asset->bytes, fixture_file(c.served)) << c.request;
}

// A trailing slash is dropped, "/about" finds "/about.html" and "/docs" finds "/docs/index.html".
// Unknown paths and names in the wrong case get "/index.html", even below "/assets". The empty
// "/pwa-192x192.png" is expected as application/octet-stream, so a .png name alone does not decide
// the type.
INSTANTIATE_TEST_SUITE_P(
    Table, AssetLookup,
    testing::Values(
        LookupCase{"/", "/index.html", "text/html"}, LookupCase{"", "/index.html", "text/html"},
        LookupCase{"//", "/index.html", "text/html"}, LookupCase{"/index.html", "/index.html", "text/html"},
        LookupCase{"/assets/main-abc.js", "/assets/main-abc.js", "text/javascript"},
        LookupCase{"/assets/main-abc.js/", "/assets/main-abc.js", "text/javascript"},
        LookupCase{"/reports/eicr/3f2a9c1e-77aa", "/index.html", "text/html"},
        LookupCase{"/assets/missing-chunk.js", "/index.html", "text/html"},
        LookupCase{"/ASSETS/main-abc.js", "/index.html", "text/html"}, LookupCase{"/about", "/about.html", "text/html"},
        LookupCase{"/docs", "/docs/index.html", "text/html"}, LookupCase{"/docs/", "/docs/index.html", "text/html"},
        LookupCase{"/pwa-192x192.png", "/pwa-192x192.png", "application/octet-stream"},
        LookupCase{"/icon.png", "/icon.png", "image/png"}, LookupCase{"/photo.jpg", "/photo.jpg", "image/jpeg"},
        LookupCase{"/logo.svg", "/logo.svg", "image/svg+xml"},
        LookupCase{"/assets/site.css", "/assets/site.css", "text/css"},
        LookupCase{"/version.json", "/version.json", "application/json"},
        LookupCase{"/notes.txt", "/notes.txt", "text/plain"},
        LookupCase{"/font.ttf", "/font.ttf", "application/font-sfnt"},
        LookupCase{"/profile.mobileconfig", "/profile.mobileconfig", "application/octet-stream"}),
    [](const testing::TestParamInfo<LookupCase>& info) { return "case" + std::to_string(info.index); });

TEST(AssetLookup, EmptyFileIsServedEmpty) {
  auto asset = fixture().serve("/pwa-192x192.png");
  ASSERT_TRUE(asset.has_value());
  EXPECT_TRUE(asset->bytes.empty());
}

TEST(AssetLookup, ExactMatchOnly) {
  const auto provider = fixture();
  EXPECT_NE(provider.find("/index.html"), nullptr);
  EXPECT_EQ(provider.find("index.html"), nullptr);
  EXPECT_EQ(provider.find("/index.htm"), nullptr);
  EXPECT_EQ(provider.find("/index.html "), nullptr);
  // The path has 11 characters; the explicit length of 12 keeps the zero byte in the view, which
  // must make the lookup miss.
  EXPECT_EQ(provider.find(std::string_view("/index.html\0", 12)), nullptr);
}

TEST(AssetLookup, PrecompressedCopiesAreNotPackedTwice) {
  const auto provider = fixture();
  EXPECT_NE(provider.find("/assets/main-abc.js"), nullptr);
  EXPECT_EQ(provider.find("/assets/main-abc.js.br"), nullptr);
  EXPECT_EQ(provider.find("/assets/main-abc.js.gz"), nullptr);
}

// Recomputes the script's hash from the fixture file, so a table built from other bytes fails
// here.
TEST(AssetLookup, ScriptHashesCoverEveryScript) {
  // sodium_init returns 0 the first time and 1 when the library is already initialised; a negative
  // value is failure.
  ASSERT_EQ(sodium_init() >= 0, true);
  const std::string script = fixture_file("/assets/main-abc.js");
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
  // The 32 digest bytes become 44 base64 characters and a terminating zero, which fits in 64.
  char b64[64];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  const auto hashes = fixture().script_hashes();
  ASSERT_EQ(hashes.size(), 1u);
  // The single quotes belong to the value: a content security policy writes a hash source in this
  // form.
  EXPECT_EQ(hashes[0], std::string("'sha256-") + b64 + "'");
  EXPECT_TRUE(fixture().inline_script_hashes().empty());
}

// The index page is also the fallback, so when its own data cannot be unpacked, no other page is
// left to answer and serve returns nothing. An empty table ends the same way.
TEST(AssetLookup, CorruptStreamIsAnErrorNotAPage) {
  const EmbeddedAsset broken{"/index.html", "definitely not brotli", 40};
  EXPECT_FALSE(decompress_asset(broken).has_value());
  const EmbeddedAsset table[] = {broken};
  AssetProvider provider(table, {});
  EXPECT_FALSE(provider.serve("/").has_value());
  EXPECT_FALSE(AssetProvider({}, {}).serve("/").has_value());
}

// An .svg name wins even over a PNG signature. For "/x.js" the PNG signature beats the extension,
// and plain "a{}" in "/x.less" leaves the extension to decide. Unknown or missing extensions give
// application/octet-stream, and the dot in "/dir.v2/README" does not change that.
TEST(MediaType, SvgThenSignatureThenExtension) {
  struct Case {
    const char* path;
    std::string content;
    const char* type;
  };
  const Case cases[] = {
      {"/x.svg", "\x89PNG\r\n\x1a\nrest", "image/svg+xml"},
      {"/x.js", "\x89PNG\r\n\x1a\nrest", "image/png"},
      {"/x.less", "a{}", "text/css"},
      {"/x.styl", "a", "text/css"},
      {"/x.csv", "a,b", "text/csv"},
      {"/x.ico", "", "image/vnd.microsoft.icon"},
      {"/x.mjs", "export {}", "text/javascript"},
      {"/x.jsonld", "{}", "application/ld+json"},
      {"/x.mp4", "", "video/mp4"},
      {"/x.rtf", "{\\rtf1}", "application/rtf"},
      {"/x.bin", "abc", "application/octet-stream"},
      {"/README", "abc", "application/octet-stream"},
      {"/dir.v2/README", "abc", "application/octet-stream"},
      {"/x.woff2", "wOF2....", "application/font-woff"},
      {"/x.gif", "GIF89a..", "image/gif"},
      {"/x.pdf", "%PDF-1.7", "application/pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(media_type_for(c.path, c.content), c.type) << c.path;
}

}  // namespace
}  // namespace kelvanor::config
