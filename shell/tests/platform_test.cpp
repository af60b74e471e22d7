/*
 * Checks the platform layer's helpers: decoding bytes, choosing a save folder, probing for a GPU,
 * keeping start-up variables away from child programs, and tracking admitted paths and open files.
 * The folder choice is tested with a made-up predicate, but the GPU and file tests use real
 * temporary files named after the process id. The environment test changes state shared by the
 * whole process and has to undo it before it ends.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/bytes.h"
#include "platform/child_environment.h"
#include "platform/gobject_ptr.h"
#include "platform/render_mode.h"
#include "platform/save_folder.h"

namespace kelvanor::platform {
namespace {

TEST(Bytes, DecodesWhatTheBridgeSends) {
  EXPECT_EQ(decode_bytes(Json{{"__kelvanorBytes", "JVBERi0="}}), "%PDF-");
  // An array holds one number per byte, from 0 to 255. The explicit length keeps the zero byte in
  // the expected string.
  EXPECT_EQ(decode_bytes(Json::array({37, 80, 0, 255})), std::string("%P\0\xff", 4));
  EXPECT_EQ(decode_bytes("plain text"), "plain text");
  // An empty payload decodes to an empty string, which is a valid result and differs from the
  // refusal below.
  EXPECT_EQ(decode_bytes(Json{{"__kelvanorBytes", ""}}), "");
  // Refused are numbers outside a byte's range, fractions, text inside an array, bare numbers,
  // null, invalid base64 and an object without the expected key.
  for (const Json& bad : {Json::array({256}), Json::array({-1}), Json::array({"a"}), Json::array({1.5}), Json(42),
                          Json(nullptr), Json{{"__kelvanorBytes", "***"}}, Json{{"other", "x"}}}) {
    EXPECT_FALSE(decode_bytes(bad).has_value()) << bad.dump();
  }
}

TEST(SaveFolder, DownloadsWhenItIsAFolderElseHomeNeverTheWorkingDirectory) {
  // Builds the folder test from a list of names, so the cases never depend on the machine's real
  // folders. The list is moved into the returned function, which therefore stays valid after this
  // call.
  const auto folders = [](std::vector<std::string> existing) {
    return [existing = std::move(existing)](const std::string& path) {
      for (const auto& folder : existing) {
        if (folder == path) return true;
      }
      return false;
    };
  };
  struct Case {
    const char* name;
    const char* downloads;
    const char* home;
    std::vector<std::string> existing;
    std::string expected;
  };
  // Two rows set a trap. One lists the empty string as an existing folder, so an empty setting
  // must be treated as unset before the folder test. The other offers just ".", which must not be
  // chosen; the answer is then empty.
  const Case cases[] = {
      {"downloads folder",
       "/home/sam/Downloads",
       "/home/sam",
       {"/home/sam/Downloads", "/home/sam"},
       "/home/sam/Downloads"},
      {"downloads named but missing", "/home/sam/Downloads", "/home/sam", {"/home/sam"}, "/home/sam"},
      {"no downloads folder set", nullptr, "/home/sam", {"/home/sam"}, "/home/sam"},
      {"downloads set empty", "", "/home/sam", {"/home/sam", ""}, "/home/sam"},
      {"downloads without a home", "/data/Downloads", nullptr, {"/data/Downloads"}, "/data/Downloads"},
      {"neither is a folder", "/gone/Downloads", "/gone", {}, ""},
      {"nothing known", nullptr, nullptr, {"."}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(initial_save_folder(c.downloads, c.home, folders(c.existing)), c.expected) << c.name;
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
  // Plain files take the place of device nodes, since what counts is the name and whether it
  // opens. A "card0" alone is not enough, and one dead render node must not hide a live one.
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
    // Each row starts from nothing, so files of the row before cannot affect it.
    fs::remove_all(base);
    // The first row is recognised by its name and leaves the folder absent; renaming it would
    // change what it tests.
    if (std::string(c.name) != "no device folder") fs::create_directories(base);
    for (const auto& name : c.files) std::fclose(std::fopen((base / name).c_str(), "wb"));
    for (const auto& name : c.folders) fs::create_directories(base / name);
    // The target is never created, so the name shows up in the folder but cannot be opened.
    for (const auto& name : c.dangling) fs::create_symlink(base / "gone", base / name);
    EXPECT_EQ(gpu_device_usable(base.string()), c.usable) << c.name;
  }
  fs::remove_all(base);
}

TEST(StartupSettings, SetOnlyWhatTheUserHasNotAndKeptOutOfTheProgramsTheShellStarts) {
  const StartupSetting settings[] = {
      {"KELVANOR_TEST_RENDERER", "shm"},
      {"KELVANOR_TEST_USERS_OWN", "ours"},
  };
  ::setenv("KELVANOR_TEST_USERS_OWN", "theirs", 1);
  // The result names the variables that were really set here. The user's own value is kept and its
  // name is left out, so it is not withheld from child programs later.
  const std::vector<std::string> set = apply_startup_settings(settings);
  EXPECT_EQ(set, std::vector<std::string>{"KELVANOR_TEST_RENDERER"});
  EXPECT_STREQ(std::getenv("KELVANOR_TEST_RENDERER"), "shm");
  EXPECT_STREQ(std::getenv("KELVANOR_TEST_USERS_OWN"), "theirs");

  set_shell_only_variables(set);
  // Named strings are needed because the array below holds writable pointers into them, which must
  // stay valid during the call.
  std::string first = "KELVANOR_TEST_RENDERER=shm", longer = "KELVANOR_TEST_RENDERER_X=1",
              users = "KELVANOR_TEST_USERS_OWN=theirs", empty = "HOME=";
  // Shaped like the process environment, with a null pointer marking the end.
  char* environment[] = {first.data(), longer.data(), users.data(), empty.data(), nullptr};
  // A variable whose name only starts like the shell's own, the user's own
  // setting of the same kind, and an empty value all pass through.
  EXPECT_EQ(child_environment(environment),
            (std::vector<std::string>{"KELVANOR_TEST_RENDERER_X=1", "KELVANOR_TEST_USERS_OWN=theirs", "HOME="}));

  GObjectPtr<GAppLaunchContext> context(child_launch_context());
  // GLib returns a newly allocated list that the caller frees. The lookups point into it, so it is
  // released after the last check.
  gchar** launched = g_app_launch_context_get_environment(context.get());
  EXPECT_EQ(g_environ_getenv(launched, "KELVANOR_TEST_RENDERER"), nullptr);
  EXPECT_STREQ(g_environ_getenv(launched, "KELVANOR_TEST_USERS_OWN"), "theirs");
  g_strfreev(launched);

  // The list of withheld names outlives this test, so it is emptied for the tests that follow.
  set_shell_only_variables({});
  ::unsetenv("KELVANOR_TEST_RENDERER");
  ::unsetenv("KELVANOR_TEST_USERS_OWN");
}

TEST(FileScope, OnlyAdmittedPathsInTheirNormalForm) {
  FileScope scope;
  EXPECT_FALSE(scope.allows("/tmp/report.pdf"));
  // The path is normalised on admission: "/tmp/out/../report.pdf" is stored as "/tmp/report.pdf".
  // Lookups are normalised too, so "/tmp/./report.pdf" is found, while a longer name, a sibling or
  // the parent folder is not.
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
  // The same file opened again gets an id of its own, because an id stands for an open stream and
  // not for a path.
  const int second = table.add(std::fopen(path.c_str(), "ab"));
  EXPECT_NE(first, second);
  EXPECT_NE(table.get(first), nullptr);
  EXPECT_TRUE(table.close(first));
  EXPECT_EQ(table.get(first), nullptr);
  // A closed id is refused like one that was never given out, so a repeated close does no harm.
  EXPECT_FALSE(table.close(first));
  EXPECT_FALSE(table.close(12345));
  EXPECT_TRUE(table.close(second));
  std::filesystem::remove(path);
}

// A name needs the lower-case prefix "plugin:" and a bar between plugin and command. The output
// strings are read after a successful split and not after a refusal.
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
