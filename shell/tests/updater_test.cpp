/*
 * Tests the updater stage by stage: reading a release manifest, ordering versions, verifying the
 * package signature, starting a download and replacing the program file. The signature tests read
 * key, package and signature fixtures and wrap the key and signature texts in base64 with a local
 * encoder, the form verify_signature takes. The download test depends on process state: it must
 * find libcurl absent before its first request, so no earlier test in the same process may load
 * it.
 */
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/bytes.h"
#include "platform/updater/http.h"
#include "platform/updater/install.h"
#include "platform/updater/manifest.h"
#include "platform/updater/minisign.h"

namespace kelvanor::platform::updater {
namespace {

// Binary mode keeps the bytes exact. A file that cannot be opened yields an empty string, not an
// error.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string fixture(const std::string& name) { return read(std::string(KELVANOR_FIXTURES) + "/updater/" + name); }

// Packs three bytes into 24 bits and cuts them into four 6-bit indexes: "abc" gives 24, 22, 9 and
// 35, which is "YWJj". The casts to unsigned char keep bytes above 0x7F from being sign-extended
// into their neighbours' bits.
std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
  }
  // One or two bytes left over are padded to four characters: "a" becomes "YQ==" and "ab" becomes
  // "YWI=".
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

TEST(Manifest, AcceptsBothShapesAndRefusesIncompleteOnes) {
  const std::string invalid(kInvalidRelease);
  struct Case {
    const char* body;
    const char* url_or_error;
  };
  // The url sits at the top level or under a platform key. With both platforms listed the
  // linux-x86_64 entry is taken, and a windows-x86_64 entry alone is refused.
  const Case cases[] = {
      {R"({"version":"0.6.46","notes":"n","pub_date":"2026-12-01T00:00:00Z","url":"https://h/p","signature":"c2ln"})",
       "https://h/p"},
      {R"({"version":"0.6.46","platforms":{"linux-x86_64":{"url":"https://h/l","signature":"c2ln"},
          "windows-x86_64":{"url":"https://h/w","signature":"c2ln"}}})",
       "https://h/l"},
      {R"({"version":"0.6.46","platforms":{"windows-x86_64":{"url":"https://h/w","signature":"c2ln"}}})",
       invalid.c_str()},
      {R"({"version":"0.6.46","signature":"c2ln"})", invalid.c_str()},
      {R"({"version":"0.6.46","url":"https://h/p"})", invalid.c_str()},
      {R"({"version":"0.6.46","url":"https://h/p","signature":""})", invalid.c_str()},
      {R"({"version":"0.6.46","url":7,"signature":"c2ln"})", invalid.c_str()},
      {R"({"url":"https://h/p","signature":"c2ln"})", invalid.c_str()},
      {R"({"version":"latest","url":"https://h/p","signature":"c2ln"})", invalid.c_str()},
      {R"([1,2])", invalid.c_str()},
      {"<html>not json</html>", invalid.c_str()},
      {"", invalid.c_str()},
  };
  for (const auto& c : cases) {
    auto parsed = parse_manifest(c.body);
    const std::string actual =
        std::holds_alternative<Release>(parsed) ? std::get<Release>(parsed).url : std::get<std::string>(parsed);
    EXPECT_EQ(actual, c.url_or_error) << c.body;
  }
  auto full = std::get<Release>(parse_manifest(cases[0].body));
  EXPECT_EQ(full.version, "0.6.46");
  EXPECT_EQ(full.notes, "n");
  EXPECT_EQ(full.pub_date, "2026-12-01T00:00:00Z");
  EXPECT_EQ(full.signature, "c2ln");
}

// Parts compare as numbers, so 0.10.0 beats 0.9.9. A pre-release ranks below its own release but
// above earlier ones: 0.6.46-beta.1 is newer than 0.6.45, 0.6.45-beta.1 is not. An incomplete
// version such as "0.6" counts as not newer.
TEST(Manifest, VersionOrder) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  const Case cases[] = {{"0.6.46", "0.6.45", true},
                        {"0.6.45", "0.6.45", false},
                        {"0.6.44", "0.6.45", false},
                        {"0.10.0", "0.9.9", true},
                        {"1.0.0", "0.99.99", true},
                        {"v0.6.46", "0.6.45", true},
                        {"0.6.46-beta.1", "0.6.45", true},
                        {"0.6.45-beta.1", "0.6.45", false},
                        {"0.6.45", "0.6.45-beta.1", true},
                        {"0.6", "0.6.45", false},
                        {"x", "0.6.45", false},
                        {"0.6.46+build.7", "0.6.45", true}};
  for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer) << c.candidate;
}

TEST(Signature, VerifiesOnlyTheRightKeyAndTheUntouchedPackage) {
  const std::string key = base64(fixture("test.pub"));
  const std::string package = fixture("package.bin");
  const std::string good = base64(fixture("good.minisig"));
  EXPECT_EQ(verify_signature(package, key, good), std::nullopt);
  EXPECT_EQ(verify_signature(package, key, base64(fixture("legacy.minisig"))), std::nullopt);

  EXPECT_EQ(verify_signature(package, key, base64(fixture("other.minisig"))),
            "the package was signed with another key");

  std::string tampered = package;
  // A single flipped bit keeps the length; the byte appended further down keeps the original
  // content.
  tampered[3] ^= 0x01;
  EXPECT_EQ(verify_signature(tampered, key, good), "the package signature does not verify");
  EXPECT_EQ(verify_signature(package + "x", key, good), "the package signature does not verify");

  std::string comment_changed = fixture("good.minisig");
  const auto at = comment_changed.find("0.6.46");
  ASSERT_NE(at, std::string::npos);
  comment_changed.replace(at, 6, "9.9.99");
  // The package signature still matches here; in the minisign format the trusted comment is
  // covered by a second signature.
  EXPECT_EQ(verify_signature(package, key, base64(comment_changed)), "the signature's trusted comment does not verify");

  EXPECT_TRUE(verify_signature(package, "not base64!", good).has_value());
  EXPECT_TRUE(verify_signature(package, key, "").has_value());
  EXPECT_TRUE(verify_signature(package, key, base64("untrusted comment: x\nshort\n")).has_value());
}

TEST(Signature, AWrongKeyWithTheSameIdStillFails) {
  // The other key's public half under the test key's id: the id matches, the key does not.
  auto test_key = base64_decode(base64(fixture("test.pub")));
  auto other_key = base64_decode(base64(fixture("other.pub")));
  ASSERT_TRUE(test_key && other_key);
  // A minisign public key is 42 bytes, 2 for the algorithm, 8 for the key id and 32 for the key,
  // which makes 56 base64 characters on the second line.
  const auto test_line = test_key->substr(test_key->find('\n') + 1, 56);
  const auto other_line = other_key->substr(other_key->find('\n') + 1, 56);
  auto test_record = *base64_decode(test_line);
  auto other_record = *base64_decode(other_line);
  // Only the id is swapped, so the check gets past the id comparison and has to fail on the
  // signature itself.
  other_record.replace(2, 8, test_record.substr(2, 8));
  const std::string forged = "untrusted comment: forged\n" + base64(other_record) + "\n";
  EXPECT_EQ(verify_signature(fixture("package.bin"), base64(forged), base64(fixture("good.minisig"))),
            "the package signature does not verify");
}

bool library_loaded(std::string_view name) {
  struct Search {
    std::string_view name;
    bool found = false;
  } search{name};
  // The callback must convert to a plain function pointer and so can capture nothing; the search
  // travels through the data pointer. Returning 0 continues the walk over the loaded objects.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* search = static_cast<Search*>(data);
        if (info->dlpi_name != nullptr &&
            std::string_view(info->dlpi_name).find(search->name) != std::string_view::npos) {
          search->found = true;
        }
        return 0;
      },
      &search);
  return search.found;
}

TEST(Download, LoadsTheHttpLibraryOnlyWhenTheFirstDownloadStarts) {
  // Nothing links libcurl into the program's start-up; the first download brings it in.
  EXPECT_FALSE(library_loaded("libcurl"));
  HttpResponse response;
  const auto error = https_get("https://127.0.0.1:1/latest.json", HttpOptions{}, response);
  ASSERT_TRUE(error.has_value());
  // The request is expected to fail at the connection. An error that does not name the download
  // library shows that loading it was not the problem.
  EXPECT_EQ(error->find("download library"), std::string::npos) << *error;
  EXPECT_TRUE(library_loaded("libcurl"));
  EXPECT_TRUE(https_get("http://127.0.0.1:1/latest.json", HttpOptions{}, response).has_value());
}

TEST(Install, ReplacesTheProgramAtomicallyAndKeepsItRunnable) {
  const auto dir = std::filesystem::temp_directory_path() / ("kelvanor-install-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto program = (dir / "kelvanor").string();
  // The temporary stream closes at the end of this statement, so the old content is written out
  // before the replacement starts.
  std::ofstream(program) << "old program";
  ::chmod(program.c_str(), 0750);
  EXPECT_EQ(replace_program(program, "new program"), std::nullopt);
  EXPECT_EQ(read(program), "new program");
  struct stat info {};
  ASSERT_EQ(::stat(program.c_str(), &info), 0);
  // The mask drops the file type bits. The new program must carry the old one's mode, or its
  // execute permission could be lost.
  EXPECT_EQ(info.st_mode & 0777, 0750u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

  EXPECT_TRUE(replace_program((dir / "missing-dir" / "kelvanor").string(), "x").has_value());
  EXPECT_TRUE(replace_program("", "x").has_value());
  // Neither failed attempt may touch the installed program.
  EXPECT_EQ(read(program), "new program");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelvanor::platform::updater
