/*
 * Checks who may call which command. PermissionAuthority looks a command up in the table of grants
 * and compares the caller's window and context with the grant, while execution_context_of derives
 * that context from a page's address. Device commands take a separate way through
 * device_channel_admits and need no grant. The opener's address scope and the glob matcher are
 * tested on their own.
 */
#include <gtest/gtest.h>

#include <map>

#include "config/grants.h"

namespace kelvanor::config {
namespace {

// The caller the grants are written for. The refused callers in these tests differ from it in
// window, in context or in the second label.
const Caller kMainLocal{"main", "main", ExecutionContext::Local};

TEST(Grants, TableHoldsTheGrantedCommandsOnly) {
  PermissionAuthority authority;
  EXPECT_EQ(authority.size(), 104u);
  std::map<std::string, int> per_plugin;
  for (const auto& [name, grant] : authority.grants()) {
    // Skips the 7 characters of "plugin:" and stops before the bar: in "plugin:fs|write_file" the
    // bar is at 9, so two characters, "fs", remain.
    per_plugin[name.substr(7, name.find('|') - 7)]++;
    EXPECT_EQ(grant.window_pattern, "main") << name;
    EXPECT_TRUE(grant.webview_patterns.empty()) << name;
    EXPECT_EQ(grant.context, ExecutionContext::Local) << name;
  }
  // These counts add up to the 104 checked above, so adding or removing a grant means changing
  // both, and also the figure in the context test.
  const std::map<std::string, int> expected = {
      {"app", 8},  {"dialog", 1},  {"event", 4},     {"fs", 3},    {"image", 5},   {"menu", 22},   {"opener", 2},
      {"path", 8}, {"process", 2}, {"resources", 1}, {"tray", 12}, {"updater", 4}, {"webview", 4}, {"window", 28}};
  EXPECT_EQ(per_plugin, expected);
}

TEST(Grants, CheckMatchesCommandWindowAndOrigin) {
  PermissionAuthority authority;
  struct Case {
    const char* command = nullptr;
    Caller caller;
    bool allowed = false;
  };
  // A null result from check means refusal. The name must match exactly: a capital letter or a
  // trailing space is enough to lose the grant. "reload_app" has no grant either, as the shell
  // handles it itself. The last row shows that "mainx" is refused even though its second label is
  // "main".
  const Case cases[] = {
      {"plugin:dialog|save", kMainLocal, true},
      {"plugin:fs|write_file", kMainLocal, true},
      {"plugin:updater|download_and_install", kMainLocal, true},
      {"plugin:process|restart", kMainLocal, true},
      // The tray's commands pass the grants; the missing plugin refuses them later.
      {"plugin:tray|new", kMainLocal, true},
      {"plugin:dialog|open", kMainLocal, false},
      {"plugin:dialog|message", kMainLocal, false},
      {"plugin:fs|read_file", kMainLocal, false},
      {"plugin:log|log", kMainLocal, false},
      {"plugin:window|close", kMainLocal, false},
      {"plugin:window|set_size", kMainLocal, false},
      {"plugin:webview|create_webview", kMainLocal, false},
      {"plugin:Dialog|save", kMainLocal, false},
      {"plugin:dialog|save ", kMainLocal, false},
      {"reload_app", kMainLocal, false},
      {"plugin:dialog|save", {"main", "main", ExecutionContext::Remote}, false},
      {"plugin:updater|check", {"main", "main", ExecutionContext::Remote}, false},
      {"plugin:dialog|save", {"settings", "settings", ExecutionContext::Local}, false},
      {"plugin:dialog|save", {"mainx", "main", ExecutionContext::Local}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(authority.check(c.command, c.caller) != nullptr, c.allowed)
        << c.command << " from " << c.caller.window_label;
  }
  EXPECT_EQ(acl_refusal("plugin:dialog|open"), "Command plugin:dialog|open not allowed by ACL");
}

TEST(Grants, OpenerScopeAllowsFourKindsOfAddress) {
  for (const char* url :
       {"https://kelvanor.example/help", "http://127.0.0.1:8000/", "mailto:office@example.com", "tel:+441234567890"}) {
    EXPECT_TRUE(PermissionAuthority::opener_allows(url)) << url;
  }
  // Near misses count here: "httpx:" merely begins like an allowed scheme, and "https:/x" lacks
  // the second slash. The application's own addresses are refused too.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "blob:kelvanor://localhost/1", "ftp://x/",
                          "kelvanor://localhost/", "httpx://x", "https:/x", "", "data:text/html,x"}) {
    EXPECT_FALSE(PermissionAuthority::opener_allows(url)) << url;
  }
}

TEST(Grants, OnlyTheApplicationOriginIsLocal) {
  for (const char* address : {"kelvanor://localhost", "kelvanor://localhost/", "kelvanor://localhost/reports/1?x#y",
                              "kelvanor://localhost?x", "kelvanor://localhost#y"}) {
    EXPECT_EQ(execution_context_of(address), ExecutionContext::Local) << address;
  }
  // Several of these begin with the full text of the application's origin, so a plain prefix test
  // would accept them. After "localhost" may come the end, a slash, a question mark or a hash
  // sign. A dot continues the host name, "@" turns "localhost" into user information, and a colon
  // adds a port. The scheme is compared with its case.
  for (const char* address :
       {"", "about:blank", "http://localhost/", "https://kelvanor.example/", "kelvanor://localhost.evil.example/",
        "kelvanor://localhost@evil.example/", "kelvanor://localhost:8080/", "kelvanor://other/",
        "KELVANOR://localhost/", "data:text/html,kelvanor://localhost/"}) {
    EXPECT_EQ(execution_context_of(address), ExecutionContext::Remote) << address;
  }
}

// Admission depends on the command's form and on the caller together, so each valid name is also
// tried from remote content and from another window.
TEST(DeviceChannel, AdmitsOnlyTheMainWindowsLocalContent) {
  PermissionAuthority authority;
  const Caller remote{"main", "main", ExecutionContext::Remote};
  const Caller other_window{"settings", "settings", ExecutionContext::Local};
  for (const char* command : {"device:serial|request_port", "device:serial|open", "device:bluetooth|request_device",
                              "device:bluetooth|start_notifications"}) {
    EXPECT_TRUE(device_channel_admits(command, kMainLocal)) << command;
    EXPECT_FALSE(device_channel_admits(command, remote)) << command;
    EXPECT_FALSE(device_channel_admits(command, other_window)) << command;
    // The channel is not a plugin: no grant names it, and the grants stay as they were.
    EXPECT_EQ(authority.check(command, kMainLocal), nullptr) << command;
  }
  // Refused are unknown links such as "usb" and "bluetoothx", an empty link or operation, a
  // missing bar, a wrong prefix, a capital letter and a leading space.
  for (const char* command :
       {"device:usb|open", "device:serial|", "device:serial", "device:|open", "Device:serial|open",
        "plugin:serial|open", "device:bluetoothx|connect", " device:serial|open"}) {
    EXPECT_FALSE(device_channel_admits(command, kMainLocal)) << command;
  }
  std::string link, operation;
  // The two parts come back through the string arguments, which are meaningful after a successful
  // split, hence the assertion.
  ASSERT_TRUE(split_device_command("device:bluetooth|services", link, operation));
  EXPECT_EQ(link, "bluetooth");
  EXPECT_EQ(operation, "services");
  EXPECT_EQ(authority.size(), 104u);
}

// The pattern has to cover the whole text. A star may stand for nothing, a question mark for
// exactly one character. In "aXbYbZc" the second star of "a*b*c" must reach past another "b" and
// take "YbZ"; without the final "c" there is no match.
TEST(Glob, StarsAndQuestionMarks) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("m*", "main"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("m?in", "main"));
  EXPECT_FALSE(glob_match("m?in", "min"));
  EXPECT_TRUE(glob_match("a*b*c", "aXbYbZc"));
  EXPECT_FALSE(glob_match("a*b*c", "aXbYbZ"));
}

}  // namespace
}  // namespace kelvanor::config
