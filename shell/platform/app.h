#pragma once
// Our window-shell layer: a builder filled at start-up, plugins that answer
// command messages, and the running application they see.

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "platform/command.h"

namespace kelvanor::platform {

class App;

// The window "main" as plugins and commands see it. Every method must be
// called on the main thread (see call_on_main).
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual std::string current_url() const = 0;
  virtual void reload() = 0;
  virtual void navigate(const std::string& url) = 0;
  // Runs script in the page; used to hand events and callbacks to it.
  virtual void evaluate_script(const std::string& script) = 0;
  // Window queries answer the JSON the page expects (sizes in physical pixels).
  virtual Json query(std::string_view what) const = 0;
  // The monitor holding this point (physical pixels), or null.
  virtual Json monitor_at(int x, int y) const = 0;
  virtual void toggle_maximize() = 0;
  // The platform web view, for code that must talk to it directly (the set-up hook).
  virtual void* platform_webview() const = 0;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Answers through invocation.reply, now or later, from any thread.
  virtual void invoke(const std::string& command, Invocation invocation, App& app) = 0;
};

// Files the page may write to: only paths the user picked in a save dialog.
class FileScope {
 public:
  void admit(const std::string& path);
  bool allows(const std::string& path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> paths_;
};

// Open files handed to the page by resource id.
class ResourceTable {
 public:
  int add(std::FILE* file);
  std::FILE* get(int rid) const;
  bool close(int rid);
  ~ResourceTable();

 private:
  mutable std::mutex mutex_;
  std::map<int, std::FILE*> files_;
  int next_ = 1;
};

struct TestHooks {
  std::string script_path;                  // a script run in every app page after the bridge
  std::string save_dialog_answer;           // answer save dialogs with this path instead of asking
  bool save_dialog_cancel = false;          // answer save dialogs as a user's Cancel does (before any path)
  bool save_dialog_shown = false;           // show the real chooser, then give it one of the answers above
  std::string opener_log;                   // record opened addresses here instead of launching them
  std::vector<std::string> device_choices;  // device and port choosers pick the first row containing one
  std::vector<std::string> serial_ports;    // extra serial ports to offer (KELVANOR_TEST_SERIAL_PORTS)
  std::string bluez_bus;                    // the bus BlueZ is sought on (KELVANOR_TEST_BLUEZ_BUS)
  bool mock_camera = false;                 // offer WebKit's mock camera and microphone to the page
};

class App {
 public:
  App(std::unique_ptr<config::AppContext> context, std::string program_path);

  const config::AppContext& context() const { return *context_; }
  // The window with this label, or null; on the main thread only.
  Window* get_webview_window(std::string_view label) const;
  // Runs work with the window's platform web view; false when it is gone.
  bool with_webview(std::string_view label, const std::function<void(void*)>& work) const;

  FileScope& file_scope() { return file_scope_; }
  ResourceTable& resources() { return resources_; }
  // The program file as it was started, for relaunching and self-update.
  const std::string& program_path() const { return program_path_; }
  const TestHooks& test_hooks() const { return test_hooks_; }
  // The arguments the process was started with, given again on a relaunch.
  const std::vector<std::string>& launch_args() const { return launch_args_; }
  void set_launch_args(std::vector<std::string> args) { launch_args_ = std::move(args); }

  // Runs work on the asynchronous runtime (a worker thread).
  void spawn(std::function<void()> work);
  // Calls a callback function the page passed in its arguments.
  void emit_callback(Json callback_id, const Json& payload);

  void set_window(std::unique_ptr<Window> window) { window_ = std::move(window); }
  void set_test_hooks(TestHooks hooks) { test_hooks_ = std::move(hooks); }

 private:
  std::unique_ptr<config::AppContext> context_;
  std::string program_path_;
  std::unique_ptr<Window> window_;
  FileScope file_scope_;
  ResourceTable resources_;
  TestHooks test_hooks_;
  std::vector<std::string> launch_args_;
};

using InvokeHandler = std::function<bool(Invocation&, App&)>;
using SetupHook = std::function<void(App&)>;

class Builder {
 public:
  Builder& invoke_handler(InvokeHandler handler);
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& setup(SetupHook hook);
  // Creates the event loop and the window "main" and runs until the process ends.
  // Returns only when the loop has stopped (the window was closed); fatal
  // failures end the process with their message.
  int run(std::unique_ptr<config::AppContext> context, int argc, char** argv);

 private:
  InvokeHandler invoke_handler_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
};

}  // namespace kelvanor::platform
