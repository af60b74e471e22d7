/*
 * Starts the desktop shell and answers its reload_app command. run_shell sets up the builder,
 * creates the application context on a thread with a larger stack, waits for it and then runs the
 * application. During setup, setup_shell tries to turn on password saving; a step that fails is
 * logged and start-up goes on. Invocations reach handle_invoke, which spawns a task that drives
 * app_reload through a window adapter.
 */
#include "src/lib/shell.h"

#include <glib.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "config/embedded_assets.h"
#include "platform/main_thread.h"
#include "platform/plugins/plugins.h"
#include "src/app_reload/app_reload.h"

namespace kelvanor::shell {

namespace {

// This is 8388608 bytes; the error text in run_shell spells the size out and has to change with
// it.
constexpr std::size_t kContextThreadStack = std::size_t{8} * 1024 * 1024;

// reload_app's view of the calling window: every call is carried out on the main thread.
class WindowRestartTarget final : public app_reload::RestartTarget {
 public:
  WindowRestartTarget(platform::App& app, std::string label) : app_(app), label_(std::move(label)) {}

  std::string label() const override { return label_; }

  std::variant<std::string, std::string> current_url() override {
    return platform::call_on_main([this]() -> std::variant<std::string, std::string> {
      // The window is looked up by label in each call and no pointer is kept, so a window that is
      // gone by then gives an error text.
      platform::Window* window = app_.get_webview_window(label_);
      // Both alternatives are strings, so the index has to be named to tell an error from an
      // address.
      if (window == nullptr) return std::variant<std::string, std::string>(std::in_place_index<1>, "window not found");
      return std::variant<std::string, std::string>(std::in_place_index<0>, window->current_url());
    });
  }

  std::optional<std::string> reload() override {
    return platform::call_on_main([this]() -> std::optional<std::string> {
      platform::Window* window = app_.get_webview_window(label_);
      if (window == nullptr) return std::string("window not found");
      window->reload();
      return std::nullopt;
    });
  }

  std::optional<std::string> navigate(const std::string& url) override {
    return platform::call_on_main([this, &url]() -> std::optional<std::string> {
      platform::Window* window = app_.get_webview_window(label_);
      if (window == nullptr) return std::string("window not found");
      window->navigate(url);
      return std::nullopt;
    });
  }

 private:
  platform::App& app_;
  std::string label_;
};

// Shared between run_shell and the context thread. The thread fills in either context or error,
// and run_shell reads them after the join.
struct ContextThread {
  config::AssetProvider assets;
  std::unique_ptr<config::AppContext> context;
  std::string error;
};

// An exception leaving a thread's start function would end the process, so each one becomes text
// that run_shell can print.
void* context_thread_body(void* data) noexcept {
  auto* job = static_cast<ContextThread*>(data);
  try {
    job->context = build_context_thread_main(std::move(job->assets));
  } catch (const std::exception& error) {
    job->error = error.what();
  } catch (...) {
    job->error = "unknown failure";
  }
  return nullptr;
}

}  // namespace

void debug_log(std::string_view message) {
  // A string_view need not end in a null byte, so its length is passed along; the fixed format
  // also keeps percent signs in the message from being interpreted.
  g_log_structured("kelvanor_desktop_lib", G_LOG_LEVEL_DEBUG, "MESSAGE", "%.*s", static_cast<int>(message.size()),
                   message.data());
}

std::unique_ptr<config::AppContext> build_context_thread_main(config::AssetProvider assets) {
  return config::build_app_context(std::move(assets));
}

bool handle_invoke(platform::Invocation& message, platform::App& app) {
  // This test stands before the move below, so a command that is not handled here is left intact
  // for the caller.
  if (message.command != "reload_app") return false;
  // The task owns the message but holds app by reference, so app must outlive it.
  app.spawn([message = std::move(message), &app] {
    const auto& path = message.args.contains("path") ? message.args["path"] : platform::Json();
    // A missing path became a null value above, so it gets the same answer as one of the wrong
    // type.
    if (!path.is_string()) {
      return message.reply(platform::CommandResult::failure(
          "invalid args `path` for command `reload_app`: command reload_app missing required key path"));
    }
    WindowRestartTarget target(app, message.window_label);
    if (auto error = app_reload::reload_app(target, path.get<std::string>())) {
      return message.reply(platform::CommandResult::failure(*error));
    }
    message.reply(platform::CommandResult::success(nullptr));
  });
  return true;
}

void enable_password_autosave(platform::WebViewSettingsApi& api, platform::WebViewSettingsApi::Handle controller,
                              const DebugLog& log) {
  using Handle = platform::WebViewSettingsApi::Handle;
  // Every reference taken below is given back on every path.
  struct Held {
    platform::WebViewSettingsApi& api;
    Handle handle = nullptr;
    ~Held() {
      if (handle != nullptr) api.release(handle);
    }
  };
  // A step fails on an error or on a null reference (an invalid pointer).
  auto step = [&](const platform::SettingsStatus& status, const Held& obtained) -> bool {
    // A handle that was set despite an error is still released, because Held looks at the handle
    // and not at the status.
    if (!status.ok) {
      log("WebView2 password saving unavailable: " + status.error);
      return false;
    }
    if (obtained.handle == nullptr) {
      log("WebView2 password saving unavailable: Invalid pointer");
      return false;
    }
    return true;
  };
  Held core{api}, settings{api}, password{api};
  // Held is passed by reference, so step sees the handle the getter has just stored. Each call
  // needs the handle from the one before, hence the return at the first failure; the references
  // are then released in reverse order.
  if (!step(api.get_core_webview(controller, &core.handle), core)) return;
  if (!step(api.get_settings(core.handle, &settings.handle), settings)) return;
  if (!step(api.query_password_settings(settings.handle, &password.handle), password)) return;
  auto status = api.put_password_autosave_enabled(password.handle, true);
  if (!status.ok) log("WebView2 password saving unavailable: " + status.error);
}

void setup_shell(platform::App& app, platform::WebViewSettingsApi& api, const DebugLog& log) {
  // Without a main window there is nothing to set and nothing is logged; the message below is for
  // a window whose web view cannot be reached.
  if (app.get_webview_window("main") == nullptr) return;
  const bool ran = app.with_webview("main", [&](void* webview) { enable_password_autosave(api, webview, log); });
  if (!ran) log("Could not access WebView2 password settings: the web view is not available");
}

[[noreturn]] void run_shell(int argc, char** argv) {
  platform::Builder builder;
  builder.invoke_handler(handle_invoke);
  builder.plugin(platform::make_fs_plugin())
      .plugin(platform::make_dialog_plugin())
      .plugin(platform::make_opener_plugin())
      .plugin(platform::make_process_plugin())
      .plugin(platform::make_updater_plugin());
  builder.setup([](platform::App& app) { setup_shell(app); });

  // The job lives on this stack frame while the other thread writes to it, so the join below must
  // come before any use of its results.
  ContextThread job{config::AssetProvider(config::embedded_assets(), config::embedded_script_hashes()), nullptr, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, context_thread_body, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    // pthread_create returns its error code and does not set errno, so the returned value is what
    // gets printed.
    std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(created) << std::endl;
    std::exit(101);
  }
  // Linux allows 15 characters in a thread name; this one has 11.
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  // A null context is the sign of failure, and error then holds the reason.
  if (!job.context) {
    std::cerr << "[Shell] the generated application context failed during creation: " << job.error << std::endl;
    std::exit(101);
  }
  platform::end_process(builder.run(std::move(job.context), argc, argv));
}

// No return value is needed, since run_shell never returns.
int shell_main(int argc, char** argv) { run_shell(argc, argv); }

}  // namespace kelvanor::shell
