// The framework's core plugins: read-only queries of the app, its paths and its
// one window, page events, and resource handles.
#include <glib.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/main_thread.h"
#include "platform/plugins/plugins.h"

namespace kelvanor::platform {

namespace {

namespace fs = std::filesystem;

// Throws instead of replying, so a missing argument leaves invoke before any answer has been
// given. Callers use it before they take a lock or change state, which means a bad call leaves
// nothing half done.
std::string require_string(const Json& args, const char* key) {
  // The contains test has to come first: operator[] on a const Json must not be given a key that
  // is absent. It is also false when args is not an object, so that case ends in the same error.
  if (!args.contains(key) || !args[key].is_string()) {
    throw std::invalid_argument(std::string("invalid args: missing string '") + key + "'");
  }
  return args[key].get<std::string>();
}

// Answers from the app's context alone and changes nothing. Each matched command replies and
// returns at once, so the last line is reached only by a name that matched none of them.
class AppPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "app"; }
  void invoke(const std::string& command, Invocation invocation, App& app) override {
    const auto& context = app.context();
    if (command == "version") return invocation.reply(CommandResult::success(context.config.version));
    if (command == "name") return invocation.reply(CommandResult::success(context.config.product_name));
    if (command == "identifier") return invocation.reply(CommandResult::success(context.config.identifier));
    if (command == "framework_version") return invocation.reply(CommandResult::success(context.package.version));
    // Not installed from a package format the shell knows about.
    if (command == "bundle_type") return invocation.reply(CommandResult::success(nullptr));
    if (command == "supports_multiple_windows") return invocation.reply(CommandResult::success(false));
    // These two are known names, so they get a reason of their own and not the "not found" answer
    // below.
    if (command == "register_listener" || command == "remove_listener") {
      return invocation.reply(CommandResult::failure("app listeners are only available on mobile hosts"));
    }
    invocation.reply(CommandResult::failure("Command plugin:app|" + command + " not found"));
  }
};

// Base directories by the names the page uses.
std::optional<std::string> base_directory(const std::string& name, const App& app) {
  // The identifier is the folder name that keeps this app's files apart inside the shared user
  // directories. With the identifier "org.example.app", "appLog" gives the user data directory
  // followed by "org.example.app/logs".
  const std::string& id = app.context().config.identifier;
  auto join = [](const char* a, const std::string& b) { return (fs::path(a) / b).string(); };
  if (name == "appData" || name == "appLocalData") return join(g_get_user_data_dir(), id);
  if (name == "appConfig") return join(g_get_user_config_dir(), id);
  if (name == "appCache") return join(g_get_user_cache_dir(), id);
  if (name == "appLog") return join(g_get_user_data_dir(), id + "/logs");
  if (name == "home") return std::string(g_get_home_dir());
  if (name == "temp") return std::string(g_get_tmp_dir());
  if (name == "data" || name == "localData") return std::string(g_get_user_data_dir());
  if (name == "config") return std::string(g_get_user_config_dir());
  if (name == "cache") return std::string(g_get_user_cache_dir());
  if (name == "executable") return fs::path(app.program_path()).parent_path().string();
  // Only names that matched nothing above get here. These folders are looked up through GLib,
  // which may have no value for them, unlike the directories above.
  const std::map<std::string, GUserDirectory> user = {
      {"desktop", G_USER_DIRECTORY_DESKTOP},     {"document", G_USER_DIRECTORY_DOCUMENTS},
      {"download", G_USER_DIRECTORY_DOWNLOAD},   {"picture", G_USER_DIRECTORY_PICTURES},
      {"video", G_USER_DIRECTORY_VIDEOS},        {"audio", G_USER_DIRECTORY_MUSIC},
      {"public", G_USER_DIRECTORY_PUBLIC_SHARE}, {"template", G_USER_DIRECTORY_TEMPLATES}};
  if (auto it = user.find(name); it != user.end()) {
    // GLib returns null when the user has no such folder configured, and it keeps ownership of the
    // string, so the path is copied and never freed here.
    const char* dir = g_get_user_special_dir(it->second);
    if (dir != nullptr) return std::string(dir);
  }
  // An unknown name and an unconfigured folder look the same to the caller, and resolve_directory
  // answers both with one failure.
  return std::nullopt;
}

// Works on the text of paths: no command checks that a path exists or follows a symbolic link.
// Only "resolve" and "resolve_directory" bring in something from outside the arguments, the
// current directory and a base directory.
class PathPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "path"; }
  void invoke(const std::string& command, Invocation invocation, App& app) override {
    const Json& args = invocation.args;
    if (command == "basename") {
      fs::path path(require_string(args, "path"));
      std::string base = path.filename().string();
      const std::string ext = args.value("ext", "");
      // The suffix is cut only when something is left over: "report.txt" with ext ".txt" gives
      // "report", while a file named just ".txt" keeps its whole name.
      if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) base.resize(base.size() - ext.size());
      return invocation.reply(CommandResult::success(base));
    }
    if (command == "dirname") {
      // Drops the last component only, so "/a/b.txt" gives "/a", and a bare "b.txt" gives an empty
      // string.
      return invocation.reply(CommandResult::success(fs::path(require_string(args, "path")).parent_path().string()));
    }
    if (command == "extname") {
      const std::string ext = fs::path(require_string(args, "path")).extension().string();
      // This test also protects the substr below, which needs at least the leading dot. A name
      // such as ".profile" counts as having no extension and fails here.
      if (ext.empty()) return invocation.reply(CommandResult::failure("the path has no extension"));
      // Removes the dot, and only the last extension counts: "a.tar.gz" gives "gz".
      return invocation.reply(CommandResult::success(ext.substr(1)));
    }
    if (command == "is_absolute") {
      return invocation.reply(CommandResult::success(fs::path(require_string(args, "path")).is_absolute()));
    }
    if (command == "normalize") {
      // Folds "." and ".." by text alone: "/a/./b/../c" becomes "/a/c", even if b is a symbolic
      // link to somewhere else.
      return invocation.reply(
          CommandResult::success(fs::path(require_string(args, "path")).lexically_normal().string()));
    }
    if (command == "join" || command == "resolve") {
      // The two commands differ only in their start. With no paths, "join" gives an empty string
      // and "resolve" gives the current directory.
      fs::path out = command == "resolve" ? fs::current_path() : fs::path();
      for (const auto& part : args.value("paths", Json::array())) {
        // Parts that are not strings are skipped. The /= operator starts over at an absolute part,
        // so "a", "/b", "c" gives "/b/c".
        if (part.is_string()) out /= part.get<std::string>();
      }
      return invocation.reply(CommandResult::success(out.lexically_normal().string()));
    }
    if (command == "resolve_directory") {
      const Json directory = args.value("directory", Json());
      // A directory that is missing or not a string becomes nullopt here, so it shares the failure
      // for unknown names.
      auto base = directory.is_string() ? base_directory(directory.get<std::string>(), app) : std::nullopt;
      if (!base) return invocation.reply(CommandResult::failure("unknown base directory"));
      fs::path out(*base);
      // The path is optional; without it the answer is the base directory itself.
      if (args.contains("path") && args["path"].is_string()) out /= args["path"].get<std::string>();
      return invocation.reply(CommandResult::success(out.lexically_normal().string()));
    }
    invocation.reply(CommandResult::failure("Command plugin:path|" + command + " not found"));
  }
};

// Page events: listeners registered by the page, called back through the bridge.
class EventPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "event"; }
  void invoke(const std::string& command, Invocation invocation, App& app) override {
    const Json& args = invocation.args;
    if (command == "listen") {
      // Read before the lock is taken, since it may throw.
      const std::string event = require_string(args, "event");
      std::lock_guard lock(mutex_);
      // Ids are drawn from one counter for all events, so an id is never shared by two listeners,
      // even under different event names.
      const int id = next_id_++;
      listeners_[event][id] = args.value("handler", Json());
      return invocation.reply(CommandResult::success(id));
    }
    if (command == "unlisten") {
      const std::string event = require_string(args, "event");
      std::lock_guard lock(mutex_);
      // The default of 0 matches no listener because ids start at 1. Removing an unknown id or
      // event is not an error, so a page may unlisten twice and still get a success.
      if (auto it = listeners_.find(event); it != listeners_.end()) it->second.erase(args.value("eventId", 0));
      return invocation.reply(CommandResult::success());
    }
    // Both commands take the same path: the event name alone decides which listeners are called.
    if (command == "emit" || command == "emit_to") {
      const std::string event = require_string(args, "event");
      // The listeners are copied under the lock and called after it is released. The mutex is not
      // recursive, so a callback that led back to listen or unlisten on this thread would
      // otherwise wait for itself. A listener removed after the copy can still receive this event.
      std::vector<std::pair<int, Json>> targets;
      {
        std::lock_guard lock(mutex_);
        if (auto it = listeners_.find(event); it != listeners_.end()) {
          for (const auto& [id, handler] : it->second) targets.emplace_back(id, handler);
        }
      }
      for (const auto& [id, handler] : targets) {
        // Each handler gets its own id along with the event, and the payload is null when the
        // caller sent none.
        app.emit_callback(handler, {{"event", event}, {"id", id}, {"payload", args.value("payload", Json())}});
      }
      return invocation.reply(CommandResult::success());
    }
    invocation.reply(CommandResult::failure("Command plugin:event|" + command + " not found"));
  }

 private:
  // Guards listeners_ and next_id_; hold it for every access to either.
  std::mutex mutex_;
  // Event name to listener id to the page's handler. The inner map is ordered by id, so an emit
  // calls listeners in the order they registered.
  std::map<std::string, std::map<int, Json>> listeners_;
  int next_id_ = 1;
};

// Acts on the window the call came from, found by its label. Commands with side effects or
// arguments are handled first, and whatever remains is passed by name to Window::query.
class WindowPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "window"; }
  void invoke(const std::string& command, Invocation invocation, App& app) override {
    Window* window = app.get_webview_window(invocation.window_label);
    if (window == nullptr) return invocation.reply(CommandResult::failure("window not found"));
    if (command == "get_all_windows") return invocation.reply(CommandResult::success(Json::array({window->label()})));
    if (command == "internal_toggle_maximize") {
      window->toggle_maximize();
      return invocation.reply(CommandResult::success());
    }
    if (command == "activity_name" || command == "scene_identifier") {
      return invocation.reply(CommandResult::failure("this query is only available on mobile hosts"));
    }
    if (command == "monitor_from_point") {
      const Json& args = invocation.args;
      // Any JSON number is accepted, and get<int> then drops the fraction, so 12.7 is looked up as
      // 12.
      if (!args.contains("x") || !args["x"].is_number() || !args.contains("y") || !args["y"].is_number()) {
        return invocation.reply(CommandResult::failure("invalid args: missing numbers 'x' and 'y'"));
      }
      return invocation.reply(CommandResult::success(window->monitor_at(args["x"].get<int>(), args["y"].get<int>())));
    }
    Json answer = window->query(command);
    // A null from query normally means it does not know the command. For the two monitor commands
    // null is a real answer, that there is no such monitor, so they pass through as a success. A
    // new query that may answer null must be added to this condition.
    if (answer.is_null() && command != "current_monitor" && command != "primary_monitor") {
      return invocation.reply(CommandResult::failure("Command plugin:window|" + command + " not found"));
    }
    invocation.reply(CommandResult::success(std::move(answer)));
  }
};

class WebviewPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "webview"; }
  void invoke(const std::string& command, Invocation invocation, App& app) override {
    Window* window = app.get_webview_window(invocation.window_label);
    if (window == nullptr) return invocation.reply(CommandResult::failure("window not found"));
    if (command == "get_all_webviews") {
      // The outer braces make a list holding one object. For a window labelled "main" the page
      // gets [{"label":"main","windowLabel":"main"}], as window and webview share a label.
      return invocation.reply(
          CommandResult::success(Json::array({{{"label", window->label()}, {"windowLabel", window->label()}}})));
    }
    if (command == "webview_position" || command == "webview_size") {
      return invocation.reply(CommandResult::success(window->query(command)));
    }
    if (command == "internal_toggle_devtools") {
      return invocation.reply(CommandResult::failure("developer tools are not available in this build"));
    }
    invocation.reply(CommandResult::failure("Command plugin:webview|" + command + " not found"));
  }
};

// Lets the page give up a handle it was given by number; the table of open resources belongs to
// the App, not to this plugin.
class ResourcesPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "resources"; }
  void invoke(const std::string& command, Invocation invocation, App& app) override {
    if (command != "close") {
      return invocation.reply(CommandResult::failure("Command plugin:resources|" + command + " not found"));
    }
    // Only JSON integers pass, so 3.0 and "3" are both refused before the table is asked.
    if (!invocation.args.contains("rid") || !invocation.args["rid"].is_number_integer()) {
      return invocation.reply(CommandResult::failure("invalid args: missing number 'rid'"));
    }
    if (!app.resources().close(invocation.args["rid"].get<int>())) {
      return invocation.reply(CommandResult::failure("resource id is invalid or the file could not be closed"));
    }
    invocation.reply(CommandResult::success());
  }
};

// Granted with the default sets, but the shell draws no images or menus of its own.
class UnavailablePlugin final : public Plugin {
 public:
  explicit UnavailablePlugin(std::string name) : name_(std::move(name)) {}
  // The view points into name_, so it is valid only as long as the plugin lives.
  std::string_view name() const override { return name_; }
  void invoke(const std::string&, Invocation invocation, App&) override {
    invocation.reply(CommandResult::failure(name_ + " commands are not available in the Kelvanor desktop shell"));
  }

 private:
  // Serves both as the name commands are addressed to and as the start of the failure text.
  std::string name_;
};

}  // namespace

// The caller owns the plugins. Listener state lives inside the EventPlugin made here, so a second
// call would give a set with its own listeners and ids.
std::vector<std::unique_ptr<Plugin>> make_core_plugins() {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<PathPlugin>());
  plugins.push_back(std::make_unique<EventPlugin>());
  plugins.push_back(std::make_unique<WindowPlugin>());
  plugins.push_back(std::make_unique<WebviewPlugin>());
  plugins.push_back(std::make_unique<AppPlugin>());
  plugins.push_back(std::make_unique<ResourcesPlugin>());
  plugins.push_back(std::make_unique<UnavailablePlugin>("image"));
  plugins.push_back(std::make_unique<UnavailablePlugin>("menu"));
  return plugins;
}

}  // namespace kelvanor::platform
