// Opens addresses outside the application in the system's default application.
#include <gio/gio.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/child_environment.h"
#include "platform/gobject_ptr.h"
#include "platform/plugins/plugins.h"

namespace kelvanor::platform {

namespace {

// Opens `uri` in its default application, with the user's environment.
bool launch_default_for_uri(const char* uri, GError** failure) {
  GObjectPtr<GAppLaunchContext> context(child_launch_context());
  return g_app_info_launch_default_for_uri(uri, context.get(), failure);
}

}  // namespace

// The permission check comes first, so a refused address reaches neither the log nor the desktop.
// The error text is set when the result is false and left alone otherwise.
bool open_with_default_app(App& app, const std::string& url, std::string& error) {
  if (!config::PermissionAuthority::opener_allows(url)) {
    error = "Not allowed to open url " + url;
    return false;
  }
  // With a log path set, the address is appended there and counts as opened, without an
  // application being started.
  if (!app.test_hooks().opener_log.empty()) {
    static std::mutex log_mutex;
    std::lock_guard lock(log_mutex);
    // The temporary stream opens, writes and closes within this statement, so the lock covers all
    // of it and lines from two threads cannot mix.
    std::ofstream(app.test_hooks().opener_log, std::ios::app) << url << "\n";
    return true;
  }
  GError* failure = nullptr;
  if (!launch_default_for_uri(url.c_str(), &failure)) {
    // The message is copied into the string before g_clear_error frees it.
    error = failure != nullptr ? failure->message : "no application can open " + url;
    g_clear_error(&failure);
    return false;
  }
  return true;
}

namespace {

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }

  void invoke(const std::string& command, Invocation invocation, App& app) override {
    const Json& args = invocation.args;
    std::string error;
    if (command == "open_url") {
      if (!args.contains("url") || !args["url"].is_string()) {
        return invocation.reply(CommandResult::failure("invalid args: missing string 'url'"));
      }
      if (!open_with_default_app(app, args["url"].get<std::string>(), error)) {
        return invocation.reply(CommandResult::failure(error));
      }
      return invocation.reply(CommandResult::success());
    }
    if (command == "reveal_item_in_dir") {
      // A single path is added behind the list. With neither given, the loop has nothing to do and
      // the command succeeds.
      Json paths = args.value("paths", Json::array());
      if (args.contains("path") && args["path"].is_string()) paths.push_back(args["path"]);
      for (const auto& path : paths) {
        if (!path.is_string()) continue;
        const auto dir = std::filesystem::path(path.get<std::string>()).parent_path();
        // The folder is opened, not the item: /home/a/x.pdf shows /home/a. GLib returns null for a
        // path that is not absolute, so a bare x.pdf, whose parent is empty, skips the launch and
        // fails with the fallback text.
        gchar* uri = g_filename_to_uri(dir.c_str(), nullptr, nullptr);
        GError* failure = nullptr;
        const bool ok = uri != nullptr && launch_default_for_uri(uri, &failure);
        g_free(uri);
        if (!ok) {
          const std::string text = failure != nullptr ? failure->message : "cannot show " + dir.string();
          g_clear_error(&failure);
          // The first failure ends the command; folders already opened for earlier paths stay
          // open.
          return invocation.reply(CommandResult::failure(text));
        }
      }
      return invocation.reply(CommandResult::success());
    }
    invocation.reply(CommandResult::failure("Command plugin:opener|" + command + " not found"));
  }
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace kelvanor::platform
