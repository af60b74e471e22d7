#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/bytes.h"
#include "platform/render_mode.h"

namespace kelvanor::platform {
namespace {

TEST(Bytes, DecodesWhatTheBridgeSends) {
  EXPECT_EQ(decode_bytes(Json{{"__kelvanorBytes", "JVBERi0="}}), "%PDF-");
  EXPECT_EQ(decode_bytes(Json::array({37, 80, 0, 255})), std::string("%P\0\xff", 4));
  EXPECT_EQ(decode_bytes("plain text"), "plain text");
  EXPECT_EQ(decode_bytes(Json{{"__kelvanorBytes", ""}}), "");
  for (const Json& bad : {Json::array({256}), Json::array({-1}), Json::array({"a"}), Json::array({1.5}), Json(42),
                          Json(nullptr), Json{{"__kelvanorBytes", "***"}}, Json{{"other", "x"}}}) {
    EXPECT_FALSE(decode_bytes(bad).has_value()) << bad.dump();
  }
}

TEST(GpuDevice, UsableOnlyWhenADrmNodeOpensForReadAndWrite) {
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path() / ("kelvanor-dri-" + std::to_string(::getpid()));
  struct Case {
    const char* name;
    std::vector<std::string> files, folders, dangling;
    bool usable;
  };
  const Case cases[] = {
      {"no device folder", {}, {}, {}, false},
      {"empty folder", {}, {}, {}, false},
      {"render node", {"renderD128"}, {}, {}, true},
      {"primary node only (a framebuffer without a GPU)", {"card0"}, {}, {}, false},
      {"other names only", {"controlD64", "version"}, {"by-path"}, {}, false},
      {"a node name that is a folder", {}, {"renderD128", "card0"}, {}, false},
      {"a node whose link leads nowhere", {}, {}, {"renderD128"}, false},
      {"one dead node beside a live one", {"card0", "renderD129"}, {}, {"renderD128"}, true},
  };
  for (const Case& c : cases) {
    fs::remove_all(base);
    if (std::string(c.name) != "no device folder") fs::create_directories(base);
    for (const auto& name : c.files) std::fclose(std::fopen((base / name).c_str(), "wb"));
    for (const auto& name : c.folders) fs::create_directories(base / name);
    for (const auto& name : c.dangling) fs::create_symlink(base / "gone", base / name);
    EXPECT_EQ(gpu_device_usable(base.string()), c.usable) << c.name;
  }
  fs::remove_all(base);
}

TEST(StartupEnvironment, EachSettingLastsUntilTheStepThatReadsItAndTheUsersOwnStay) {
  const StartupSetting settings[] = {
      {"KELVANOR_TEST_AT_DISPLAY", "a", StartupStep::DisplayOpened},
      {"KELVANOR_TEST_AT_VIEW", "b", StartupStep::WebContextCreated},
      {"KELVANOR_TEST_AT_NAVIGATION", "c", StartupStep::FirstNavigationStarted},
      {"KELVANOR_TEST_USERS_OWN", "ours", StartupStep::DisplayOpened},
  };
  auto value = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "<unset>";
  };
  ::setenv("KELVANOR_TEST_USERS_OWN", "theirs", 1);
  {
    StartupEnvironment environment(settings);
    struct Case {
      const char* after;
      std::optional<StartupStep> step;
      const char *display, *view, *navigation;
    };
    const Case cases[] = {
        {"nothing yet", std::nullopt, "a", "b", "c"},
        {"the first navigation, out of order", StartupStep::FirstNavigationStarted, "a", "b", "<unset>"},
        {"the display", StartupStep::DisplayOpened, "<unset>", "b", "<unset>"},
        {"the display again", StartupStep::DisplayOpened, "<unset>", "b", "<unset>"},
    };
    for (const Case& c : cases) {
      if (c.step) environment.step_done(*c.step);
      EXPECT_EQ(value("KELVANOR_TEST_AT_DISPLAY"), c.display) << c.after;
      EXPECT_EQ(value("KELVANOR_TEST_AT_VIEW"), c.view) << c.after;
      EXPECT_EQ(value("KELVANOR_TEST_AT_NAVIGATION"), c.navigation) << c.after;
      EXPECT_EQ(value("KELVANOR_TEST_USERS_OWN"), "theirs") << c.after;
    }
  }
  // What was still set when start-up ended goes with it; the user's stays.
  EXPECT_EQ(value("KELVANOR_TEST_AT_VIEW"), "<unset>");
  EXPECT_EQ(value("KELVANOR_TEST_USERS_OWN"), "theirs");
  ::unsetenv("KELVANOR_TEST_USERS_OWN");
}

TEST(FileScope, OnlyAdmittedPathsInTheirNormalForm) {
  FileScope scope;
  EXPECT_FALSE(scope.allows("/tmp/report.pdf"));
  scope.admit("/tmp/out/../report.pdf");
  EXPECT_TRUE(scope.allows("/tmp/report.pdf"));
  EXPECT_TRUE(scope.allows("/tmp/./report.pdf"));
  EXPECT_FALSE(scope.allows("/tmp/report.pdf.exe"));
  EXPECT_FALSE(scope.allows("/tmp/other.pdf"));
  EXPECT_FALSE(scope.allows("/tmp"));
  EXPECT_FALSE(scope.allows(""));
}

TEST(ResourceTable, HandsOutDistinctIdsAndClosesOnce) {
  ResourceTable table;
  const auto path = std::filesystem::temp_directory_path() / ("kelvanor-rid-" + std::to_string(::getpid()));
  const int first = table.add(std::fopen(path.c_str(), "wb"));
  const int second = table.add(std::fopen(path.c_str(), "ab"));
  EXPECT_NE(first, second);
  EXPECT_NE(table.get(first), nullptr);
  EXPECT_TRUE(table.close(first));
  EXPECT_EQ(table.get(first), nullptr);
  EXPECT_FALSE(table.close(first));
  EXPECT_FALSE(table.close(12345));
  EXPECT_TRUE(table.close(second));
  std::filesystem::remove(path);
}

TEST(PluginCommand, SplitsOnlyWellFormedNames) {
  std::string plugin, name;
  EXPECT_TRUE(split_plugin_command("plugin:fs|write_file", plugin, name));
  EXPECT_EQ(plugin, "fs");
  EXPECT_EQ(name, "write_file");
  EXPECT_FALSE(split_plugin_command("reload_app", plugin, name));
  EXPECT_FALSE(split_plugin_command("plugin:fs", plugin, name));
  EXPECT_FALSE(split_plugin_command("Plugin:fs|open", plugin, name));
}

}  // namespace
}  // namespace kelvanor::platform
