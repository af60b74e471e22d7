/*
 * Checks how a requested path becomes a restart address and what the window is then told to do. A
 * table sends pairs of current address and path through parse_url and resolve_restart_url and
 * compares the resulting address or the refusal text. The later tests run reload_app against a
 * fake window that logs its calls, so reload, navigation and refusal can be told apart by that
 * log.
 */
#include <gtest/gtest.h>

#include <deque>

#include "src/app_reload/app_reload.h"

namespace kelvanor::app_reload {
namespace {

struct ResolveCase {
  const char* current;
  const char* path;
  const char* expected;  // the target address, or the refusal text
};

class ResolveRestartUrl : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveRestartUrl, ResolvesOrRefuses) {
  const ResolveCase& c = GetParam();
  auto current = parse_url(c.current);
  ASSERT_TRUE(current.has_value()) << c.current;
  auto result = resolve_restart_url(*current, c.path);
  // Both outcomes are reduced to one string, so a single column can hold an address or a refusal.
  const std::string actual =
      std::holds_alternative<Url>(result) ? std::get<Url>(result).serialize() : std::get<std::string>(result);
  EXPECT_EQ(actual, c.expected) << "path: " << c.path;
}

constexpr const char* kApp = "kelvanor://localhost/dashboard?tab=1#top";
// These strings live as long as the program, because the table keeps only the pointers that
// c_str() returns.
const std::string kInvalid(kInvalidPath);
const std::string kForeign(kNotAppPage);

// A path without a leading slash, with two of them or with a backslash gives kInvalid. Otherwise
// the path is resolved and its host and port are compared: "/\t/evil.example/" loses its tab,
// becomes "//evil.example/" and ends in kForeign. Hosts are lower-cased under https but not under
// kelvanor, so "EXAMPLE.com" matches while "LOCALHOST" does not, and ":80" equals no port under
// http. The about: and data: pages give kInvalid even for a well-formed path.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolveRestartUrl,
    testing::Values(
        ResolveCase{kApp, "", kInvalid.c_str()}, ResolveCase{kApp, "dashboard", kInvalid.c_str()},
        ResolveCase{kApp, " /dashboard", kInvalid.c_str()}, ResolveCase{kApp, "//evil.example/x", kInvalid.c_str()},
        ResolveCase{kApp, "/reports\\x", kInvalid.c_str()}, ResolveCase{kApp, "\\\\evil.example", kInvalid.c_str()},
        ResolveCase{kApp, "/", "kelvanor://localhost/"},
        ResolveCase{kApp, "/dashboard?tab=1#top", "kelvanor://localhost/dashboard?tab=1#top"},
        ResolveCase{kApp, "/dashboard?tab=2", "kelvanor://localhost/dashboard?tab=2"},
        ResolveCase{kApp, "/reports/eicr/9f1c?x=a b#c d", "kelvanor://localhost/reports/eicr/9f1c?x=a%20b#c%20d"},
        ResolveCase{kApp, "/a/./b/../c", "kelvanor://localhost/a/c"},
        ResolveCase{kApp, "/%2e%2E/x", "kelvanor://localhost/x"}, ResolveCase{kApp, "/..", "kelvanor://localhost/"},
        ResolveCase{kApp, "/caf\xC3\xA9", "kelvanor://localhost/caf%C3%A9"},
        // Tabs and newlines are dropped by the URL parser: "/\t/host" becomes a network-path reference.
        ResolveCase{kApp, "/\t/evil.example/", kForeign.c_str()},
        ResolveCase{kApp, "/\n/evil.example/", kForeign.c_str()},
        ResolveCase{kApp, "/\t/localhost/x", "kelvanor://localhost/x"},
        ResolveCase{kApp, "/\t/LOCALHOST/x", kForeign.c_str()},
        ResolveCase{kApp, "/\t/localhost:1/x", kForeign.c_str()},
        ResolveCase{kApp, "/\t/a@localhost/x", "kelvanor://a@localhost/x"},
        ResolveCase{"http://127.0.0.1:5173/x", "/y", "http://127.0.0.1:5173/y"},
        ResolveCase{"http://127.0.0.1:5173/x", "/\t/127.0.0.1:5174/", kForeign.c_str()},
        ResolveCase{"http://127.0.0.1/x", "/\t/127.0.0.1:80/y", "http://127.0.0.1/y"},
        ResolveCase{"https://example.com/", "/\t/EXAMPLE.com/z", "https://example.com/z"},
        ResolveCase{"about:blank", "/", kInvalid.c_str()}, ResolveCase{"data:text/html,hello", "/x", kInvalid.c_str()}),
    [](const testing::TestParamInfo<ResolveCase>& info) { return "case" + std::to_string(info.index); });

TEST(ParseUrl, RejectsWhatIsNoAbsoluteUrl) {
  // Among these, a scheme may not start with a digit, 99999 exceeds the highest port 65535, and a
  // host may not contain a space.
  for (const char* text :
       {"", "/relative", "1http://x", "http://", "http://a:99999/", "http://a:12b/", "kelvanor://local host/"}) {
    EXPECT_FALSE(parse_url(text).has_value()) << text;
  }
  // Scheme and host are lower-cased and the default port 80 is dropped, while the custom scheme
  // below gets no slash added.
  EXPECT_EQ(parse_url("HTTP://Example.COM:80/a")->serialize(), "http://example.com/a");
  EXPECT_EQ(parse_url("kelvanor://localhost")->serialize(), "kelvanor://localhost");
}

// Logs address lookups, reloads and navigations in call order. label() leaves no entry, so an
// empty log still allows the window's name to have been read.
class FakeWindow final : public RestartTarget {
 public:
  std::string window_label = "main";
  // Index 0 holds the address and index 1 an error text. Both alternatives are std::string, so the
  // index must be given explicitly.
  std::variant<std::string, std::string> address{std::in_place_index<0>, "kelvanor://localhost/dashboard"};
  std::optional<std::string> navigation_error;
  std::deque<std::string> calls;

  std::string label() const override { return window_label; }
  std::variant<std::string, std::string> current_url() override {
    calls.push_back("current_url");
    return address;
  }
  std::optional<std::string> reload() override {
    calls.push_back("reload");
    return std::nullopt;
  }
  std::optional<std::string> navigate(const std::string& url) override {
    calls.push_back("navigate " + url);
    return navigation_error;
  }
};

// The whole address decides, query and fragment included: from "/x" the path "/x#part" navigates,
// while "/x?a=1#f" on the identical address reloads.
TEST(ReloadApp, ReloadsOnTheSameAddressAndNavigatesOtherwise) {
  struct Case {
    const char* current;
    const char* path;
    std::deque<std::string> calls;
  };
  const Case cases[] = {
      {"kelvanor://localhost/dashboard", "/dashboard", {"current_url", "reload"}},
      {"kelvanor://localhost/", "/", {"current_url", "reload"}},
      {"kelvanor://localhost/x?a=1#f", "/x?a=1#f", {"current_url", "reload"}},
      {"kelvanor://localhost/x?a=1", "/x?a=2", {"current_url", "navigate kelvanor://localhost/x?a=2"}},
      {"kelvanor://localhost/x", "/x#part", {"current_url", "navigate kelvanor://localhost/x#part"}},
      {"kelvanor://localhost/reports/1", "/", {"current_url", "navigate kelvanor://localhost/"}},
  };
  for (const auto& c : cases) {
    FakeWindow window;
    window.address = std::variant<std::string, std::string>(std::in_place_index<0>, c.current);
    EXPECT_EQ(reload_app(window, c.path), std::nullopt) << c.path;
    EXPECT_EQ(window.calls, c.calls) << c.current << " + " << c.path;
  }
}

// The near misses rule out a prefix match and a match that ignores case. The empty log shows that
// the refusal comes before the address is asked for.
TEST(ReloadApp, RefusesOtherWindowsBeforeAnythingElse) {
  FakeWindow window;
  window.window_label = "mainx";
  EXPECT_EQ(reload_app(window, "/dashboard"), std::string(kNotMainWindow));
  window.window_label = "Main";
  EXPECT_EQ(reload_app(window, "/dashboard"), std::string(kNotMainWindow));
  EXPECT_TRUE(window.calls.empty());
}

TEST(ReloadApp, PassesRefusalsAndPlatformErrorsBack) {
  FakeWindow foreign;
  EXPECT_EQ(reload_app(foreign, "//evil.example/"), std::string(kInvalidPath));
  EXPECT_EQ(reload_app(foreign, "/\t/evil.example/"), std::string(kNotAppPage));
  // Each refusal follows one address lookup, and neither goes on to reload or navigate.
  EXPECT_EQ(foreign.calls, (std::deque<std::string>{"current_url", "current_url"}));

  FakeWindow unreadable;
  unreadable.address = std::variant<std::string, std::string>(std::in_place_index<1>, "the web view is gone");
  EXPECT_EQ(reload_app(unreadable, "/"), "the web view is gone");

  FakeWindow failing;
  failing.navigation_error = "navigation failed";
  // The fake starts on /dashboard, so /other takes the navigation branch, where the error is set.
  EXPECT_EQ(reload_app(failing, "/other"), "navigation failed");
}

}  // namespace
}  // namespace kelvanor::app_reload
