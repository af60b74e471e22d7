/*
 * Drives the password-saving set-up through a fake settings interface. The fake counts the
 * references it hands out and can fail, or succeed with a null handle, at a chosen step; the tests
 * then check the switch, the logged messages and that the references balance. The last two tests
 * cover the WebKit interface and an app that has no window.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "src/lib/shell.h"

namespace kelvanor::shell {
namespace {

using platform::SettingsStatus;
using Handle = platform::WebViewSettingsApi::Handle;

enum class Step { Core, Settings, Query, Put, None };

// Hands out counted references and fails (or answers null) at the chosen step.
class FakeSettings final : public platform::WebViewSettingsApi {
 public:
  Step fail_at = Step::None;
  // A null answer still reports success, so the caller has to check the handle as well as the
  // status.
  Step null_at = Step::None;
  bool enabled = false;
  std::map<Handle, int> refs;

  SettingsStatus get_core_webview(Handle, Handle* out) override { return hand_out(Step::Core, &core_, out); }
  SettingsStatus get_settings(Handle core, Handle* out) override {
    EXPECT_EQ(core, &core_);
    return hand_out(Step::Settings, &settings_, out);
  }
  SettingsStatus query_password_settings(Handle settings, Handle* out) override {
    EXPECT_EQ(settings, &settings_);
    // Answered here with its own text, ahead of the general failure in hand_out.
    if (fail_at == Step::Query) return {false, "No such interface supported"};
    return hand_out(Step::Query, &password_, out);
  }
  SettingsStatus put_password_autosave_enabled(Handle password, bool value) override {
    EXPECT_EQ(password, &password_);
    if (fail_at == Step::Put) return {false, "The call failed"};
    enabled = value;
    return {};
  }
  void release(Handle handle) override { refs[handle]--; }

  // One leaked reference gives 1 and one release too many gives -1; zero means the counts balance.
  int outstanding() const {
    int total = 0;
    for (const auto& [handle, count] : refs) total += count;
    return total;
  }

 private:
  // A failure leaves *out untouched and a null answer counts no reference, so only real handles
  // need a release.
  SettingsStatus hand_out(Step step, int* object, Handle* out) {
    if (fail_at == step) return {false, "The call failed"};
    if (null_at == step) {
      *out = nullptr;
      return {};
    }
    refs[object]++;
    *out = object;
    return {};
  }
  // Only the addresses matter: they serve as three distinct handles.
  int core_ = 0, settings_ = 0, password_ = 0;
};

TEST(PasswordAutosave, EnabledWhenEveryStepWorks) {
  FakeSettings api;
  std::vector<std::string> messages;
  int controller = 0;
  enable_password_autosave(api, &controller, [&](std::string_view m) { messages.emplace_back(m); });
  EXPECT_TRUE(api.enabled);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(api.outstanding(), 0);
}

TEST(PasswordAutosave, EveryFailureIsLoggedAndReleasesWhatWasTaken) {
  struct Case {
    Step fail_at;
    Step null_at;
    const char* message;
  };
  // Put has no null row because it hands out no handle.
  const Case cases[] = {
      {Step::Core, Step::None, "WebView2 password saving unavailable: The call failed"},
      {Step::Settings, Step::None, "WebView2 password saving unavailable: The call failed"},
      {Step::Query, Step::None, "WebView2 password saving unavailable: No such interface supported"},
      {Step::Put, Step::None, "WebView2 password saving unavailable: The call failed"},
      {Step::None, Step::Core, "WebView2 password saving unavailable: Invalid pointer"},
      {Step::None, Step::Settings, "WebView2 password saving unavailable: Invalid pointer"},
      {Step::None, Step::Query, "WebView2 password saving unavailable: Invalid pointer"},
  };
  for (const auto& c : cases) {
    FakeSettings api;
    api.fail_at = c.fail_at;
    api.null_at = c.null_at;
    std::vector<std::string> messages;
    int controller = 0;
    enable_password_autosave(api, &controller, [&](std::string_view m) { messages.emplace_back(m); });
    EXPECT_FALSE(api.enabled);
    // Comparing the whole list also demands that exactly one message was logged.
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
    EXPECT_EQ(api.outstanding(), 0) << c.message;
  }
}

TEST(PasswordAutosave, WebKitHasNoSuchSettingAndSaysSo) {
  std::vector<std::string> messages;
  // No web view at all: the first step refuses it.
  enable_password_autosave(platform::webkit_settings_api(), nullptr,
                           [&](std::string_view m) { messages.emplace_back(m); });
  ASSERT_EQ(messages.size(), 1u);
  // rfind with position 0 tests for a prefix; the reason that follows it is left open.
  EXPECT_EQ(messages[0].rfind("WebView2 password saving unavailable: ", 0), 0u);
}

TEST(SetupShell, WithoutTheWindowNothingHappensAndStartUpGoesOn) {
  platform::App app(config::build_app_context(config::AssetProvider({}, {})), "/nonexistent");
  FakeSettings api;
  std::vector<std::string> messages;
  setup_shell(app, api, [&](std::string_view m) { messages.emplace_back(m); });
  EXPECT_TRUE(messages.empty());
  // A successful first step would already have added an entry, so an empty map means no handle was
  // fetched.
  EXPECT_TRUE(api.refs.empty());
}

}  // namespace
}  // namespace kelvanor::shell
