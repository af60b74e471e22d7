// The GTK 3 and WebKitGTK 4.1 backend of our window-shell layer.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>

#include "config/build_settings.h"
#include "platform/app.h"
#include "platform/child_environment.h"
#include "platform/devices/device_host.h"
#include "platform/gobject_ptr.h"
#include "platform/main_thread.h"
#include "platform/plugins/plugins.h"
#include "platform/render_mode.h"

namespace kelvanor::platform {

namespace {

// Ends the process from wherever it is called, for start-up failures that leave no window to
// report in. Status 101 tells the caller it was not a normal end.
[[noreturn]] void fatal(const std::string& message) {
  std::cerr << "[Shell] " << message << std::endl;
  std::exit(101);
}

// A null address, which a view has before its first load, counts as not ours.
bool is_app_address(const char* uri) {
  return uri != nullptr && config::execution_context_of(uri) == config::ExecutionContext::Local;
}

// The app photographs lighting faults with the camera; that is the one
// permission the window grants, and only to the app's own pages. WebKitGTK
// denies a request no handler answers, so every other kind is denied here too.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  bool allow = false;
  // The address checked is the one the view shows at the time of the request. A request for the
  // camera and microphone together is refused as a whole, because it also names an audio device.
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && is_app_address(webkit_web_view_get_uri(view))) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    allow = webkit_user_media_permission_is_for_video_device(media) &&
            !webkit_user_media_permission_is_for_audio_device(media);
  }
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  // TRUE tells WebKit the request has been dealt with, so its default handling does not run as
  // well.
  return TRUE;
}

// A null monitor becomes JSON null. GDK reports geometry in logical pixels, while the page gets
// device pixels, so sizes and positions are multiplied by the monitor's own scale: 1920x1080 at
// scale 2 is reported as 3840x2160.
Json describe_monitor(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  GdkRectangle area{}, work{};
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  const int s = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model != nullptr ? Json(model) : Json(nullptr)},
          {"size", {{"width", area.width * s}, {"height", area.height * s}}},
          {"position", {{"x", area.x * s}, {"y", area.y * s}}},
          {"workArea",
           {{"position", {{"x", work.x * s}, {"y", work.y * s}}},
            {"size", {{"width", work.width * s}, {"height", work.height * s}}}}},
          {"scaleFactor", s}};
}

// Answers the shell's window questions from live GTK state. It holds plain pointers to the window
// and the view and a reference to the configuration, none of which it owns, so the app context has
// to outlive it.
class GtkShellWindow final : public Window {
 public:
  GtkShellWindow(const config::WindowConfig& config, GtkWindow* window, WebKitWebView* view)
      : config_(config), window_(window), view_(view) {}
  GtkShellWindow(const GtkShellWindow&) = delete;
  GtkShellWindow& operator=(const GtkShellWindow&) = delete;

  std::string label() const override { return config_.label; }
  std::string current_url() const override {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri != nullptr ? uri : "";
  }
  void reload() override { webkit_web_view_reload(view_); }
  void navigate(const std::string& url) override { webkit_web_view_load_uri(view_, url.c_str()); }
  void evaluate_script(const std::string& script) override {
    // The length is passed explicitly, so the script need not end at the first zero byte. With no
    // callback given, the script's result and its errors are dropped.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  void toggle_maximize() override {
    if (gtk_window_is_maximized(window_)) {
      gtk_window_unmaximize(window_);
    } else {
      gtk_window_maximize(window_);
    }
  }
  void* platform_webview() const override { return view_; }
  GtkWindow* gtk_window() const { return window_; }

  Json monitor_at(int x, int y) const override {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    // The caller gives device pixels and GDK wants logical ones, hence the division. At scale 2
    // the point 2561, 100 becomes 1280, 50.
    return describe_monitor(gdk_display_get_monitor_at_point(display, x / scale, y / scale));
  }

  // Each name is looked up when asked, with nothing cached. Lengths that GTK gives in logical
  // pixels are multiplied by the window's scale before they leave, matching describe_monitor.
  Json query(std::string_view what) const override {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    // The GdkWindow exists only once the widget is realized. Before that the state is empty, so
    // minimized, fullscreen and always-on-top read as false, the outer size as 0 by 0 and the
    // current monitor as null.
    const GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
    if (what == "inner_size" || what == "webview_size") {
      int w = 0, h = 0;
      gtk_window_get_size(window_, &w, &h);
      return {{"width", w * scale}, {"height", h * scale}};
    }
    if (what == "outer_size") {
      GdkRectangle frame{};
      if (gdk != nullptr) gdk_window_get_frame_extents(gdk, &frame);
      return {{"width", frame.width * scale}, {"height", frame.height * scale}};
    }
    // Both names get the same answer, the position GTK keeps for the window, so no frame offset
    // can be worked out from the pair.
    if (what == "inner_position" || what == "outer_position") {
      int x = 0, y = 0;
      gtk_window_get_position(window_, &x, &y);
      return {{"x", x * scale}, {"y", y * scale}};
    }
    if (what == "webview_position") return {{"x", 0}, {"y", 0}};
    if (what == "scale_factor") return scale;
    if (what == "title") return gtk_window_get_title(window_) != nullptr ? gtk_window_get_title(window_) : "";
    if (what == "is_maximized") return static_cast<bool>(gtk_window_is_maximized(window_));
    if (what == "is_minimized") return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (what == "is_fullscreen") return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (what == "is_focused") return static_cast<bool>(gtk_window_is_active(window_));
    if (what == "is_decorated") return static_cast<bool>(gtk_window_get_decorated(window_));
    if (what == "is_resizable") return static_cast<bool>(gtk_window_get_resizable(window_));
    // GTK has no separate maximize switch to ask, so this joins the configured wish with the live
    // resizable state: a fixed-size window is never reported as maximizable.
    if (what == "is_maximizable") return config_.maximizable && gtk_window_get_resizable(window_);
    if (what == "is_minimizable") return config_.minimizable;
    if (what == "is_closable") return static_cast<bool>(gtk_window_get_deletable(window_));
    if (what == "is_visible") return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_)));
    if (what == "is_enabled") return static_cast<bool>(gtk_widget_get_sensitive(GTK_WIDGET(window_)));
    if (what == "is_always_on_top") return (state & GDK_WINDOW_STATE_ABOVE) != 0;
    if (what == "theme") {
      gboolean dark = FALSE;
      // This is GTK's application preference for a dark variant, not the name of the theme in use.
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      return dark ? "dark" : "light";
    }
    if (what == "cursor_position") {
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
      GdkSeat* seat = gdk_display_get_default_seat(display);
      int x = 0, y = 0;
      // The pointer is asked for its place on the screen, not in the window. Without a seat the
      // answer stays 0, 0.
      if (seat != nullptr) gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
      return {{"x", x * scale}, {"y", y * scale}};
    }
    if (what == "current_monitor" || what == "primary_monitor" || what == "available_monitors") {
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
      const auto describe = describe_monitor;
      if (what == "primary_monitor") return describe(gdk_display_get_primary_monitor(display));
      if (what == "current_monitor") {
        return describe(gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
      }
      Json all = Json::array();
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        all.push_back(describe(gdk_display_get_monitor(display, i)));
      }
      return all;
    }
    // An unknown name gives null instead of an error, so a misspelt query looks like a missing
    // value.
    return nullptr;
  }

 private:
  const config::WindowConfig& config_;
  GtkWindow* window_;
  WebKitWebView* view_;
};

// State shared by the C callbacks in this file, most of which get no user data of their own.
// Builder::run fills it before the main loop starts, except window, which the first idle callback
// sets. The app and window pointers are borrowed: the App lives in run's stack frame and owns the
// window. Only the device host is owned here.
struct Runtime {
  App* app = nullptr;
  // The plugins are borrowed from the Builder, which has to stay alive while commands can arrive.
  std::map<std::string, Plugin*, std::less<>> plugins;
  InvokeHandler invoke_handler;
  SetupHook setup;
  GtkShellWindow* window = nullptr;
  std::unique_ptr<devices::DeviceHost> devices;
  // Read once at start-up: whether the web view composites on a GPU.
  bool gpu = true;
};

Runtime g_runtime;

void dispatch(Invocation invocation);

#if KELVANOR_TEST_HOOKS
// Commands only the test build knows: they let the windowed tests observe the real window.
bool dispatch_test_command(Invocation& invocation) {
  // Both tests must pass: a page from another address cannot reach these commands even in a test
  // build. The prefix is five characters long, so "test:window" leaves "window".
  if (invocation.command.rfind("test:", 0) != 0 || invocation.context != config::ExecutionContext::Local) {
    return false;
  }
  GtkShellWindow* window = g_runtime.window;
  const std::string name = invocation.command.substr(5);
  if (name == "window") {
    int w = 0, h = 0, x = 0, y = 0;
    // These sizes stay in GTK's logical pixels, unlike those from query: at scale 2 a window 1200
    // wide is 1200 here and 2400 there.
    gtk_window_get_size(window->gtk_window(), &w, &h);
    gtk_window_get_position(window->gtk_window(), &x, &y);
    GdkScreen* screen = gtk_window_get_screen(window->gtk_window());
    GdkRectangle area{};
    gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_screen_get_display(screen)), &area);
    invocation.reply(CommandResult::success({{"width", w},
                                             {"height", h},
                                             {"x", x},
                                             {"y", y},
                                             {"screenWidth", area.width},
                                             {"screenHeight", area.height},
                                             {"title", gtk_window_get_title(window->gtk_window())}}));
  } else if (name == "resize") {
    gtk_window_resize(window->gtk_window(), invocation.args.value("width", 1), invocation.args.value("height", 1));
    invocation.reply(CommandResult::success());
  } else if (name == "write") {
    std::ofstream out(invocation.args.value("path", ""), std::ios::trunc);
    out << invocation.args.value("text", "");
    invocation.reply(out ? CommandResult::success() : CommandResult::failure("cannot write the report"));
  } else if (name == "screenshot") {
    struct Shot {
      std::string path;
      Reply reply;
    };
    // The snapshot finishes after this function has returned, so the path and the reply travel on
    // the heap. The callback puts them in a unique_ptr at once, which frees them on the failure
    // path as well.
    auto* shot = new Shot{invocation.args.value("path", ""), invocation.reply};
    webkit_web_view_get_snapshot(
        WEBKIT_WEB_VIEW(window->platform_webview()), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Shot> shot(static_cast<Shot*>(data));
          GError* error = nullptr;
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          // No surface means failure, and the error may still be unset, so there is a fixed text
          // to fall back on.
          if (surface == nullptr) {
            shot->reply(CommandResult::failure(error != nullptr ? error->message : "snapshot failed"));
            g_clear_error(&error);
            return;
          }
          const bool ok = cairo_surface_write_to_png(surface, shot->path.c_str()) == CAIRO_STATUS_SUCCESS;
          cairo_surface_destroy(surface);
          shot->reply(ok ? CommandResult::success() : CommandResult::failure("cannot write the screenshot"));
        },
        shot);
  } else if (name == "close") {
    // As if the user closed the window: the program must end by itself.
    invocation.reply(CommandResult::success());
    GtkWindow* gtk_window = window->gtk_window();
    post_to_main([gtk_window] { gtk_window_close(gtk_window); });
  } else if (name == "quit") {
    invocation.reply(CommandResult::success());
    post_to_main([] { gtk_main_quit(); });
  } else {
    // An unknown test name is not answered here. It goes on to the invoke handler, and dispatch
    // replies that the command was not found.
    return false;
  }
  return true;
}
#endif

// Routes one command to its handler: plugins first, then device links, then the test commands,
// then the application's own handler. Plugin and device commands have to pass a permission check
// before their handler sees them. Exceptions thrown while a command is being dispatched become
// failure replies, so none travels back into WebKit.
void dispatch(Invocation invocation) {
  // Copied out first because the invocation is moved into the plugin or device host, and the catch
  // blocks below still need a way to answer.
  const Reply reply = invocation.reply;
  try {
    std::string plugin_name, command;
    if (split_plugin_command(invocation.command, plugin_name, command)) {
      const config::Caller caller{invocation.window_label, invocation.webview_label, invocation.context};
      // A null result means no permission covers this command for this caller. The check comes
      // before the plugin lookup, so a refused caller does not learn whether the plugin exists.
      if (g_runtime.app->context().authority.check(invocation.command, caller) == nullptr) {
        reply(CommandResult::failure(config::acl_refusal(invocation.command)));
        return;
      }
      auto it = g_runtime.plugins.find(plugin_name);
      if (it == g_runtime.plugins.end()) {
        reply(CommandResult::failure("plugin " + plugin_name + " not found"));
        return;
      }
      it->second->invoke(command, std::move(invocation), *g_runtime.app);
      return;
    }
    std::string link, operation;
    if (config::split_device_command(invocation.command, link, operation)) {
      const config::Caller caller{invocation.window_label, invocation.webview_label, invocation.context};
      // A missing device host gets the same refusal as a caller that is not admitted.
      if (!config::device_channel_admits(invocation.command, caller) || !g_runtime.devices) {
        reply(CommandResult::failure(config::acl_refusal(invocation.command)));
        return;
      }
      g_runtime.devices->invoke(link, operation, std::move(invocation), g_runtime.window->gtk_window());
      return;
    }
#if KELVANOR_TEST_HOOKS
    if (dispatch_test_command(invocation)) return;
#endif
    // The name is copied before the handler receives the invocation, so the text below does not
    // depend on what the handler does with it.
    const std::string name = invocation.command;
    // The handler returns false when it does not know the command. When it returns true, answering
    // is its own job, now or later.
    if (!g_runtime.invoke_handler || !g_runtime.invoke_handler(invocation, *g_runtime.app)) {
      reply(CommandResult::failure("Command " + name + " not found"));
    }
  } catch (const std::exception& error) {
    // If the handler had already answered before it threw, this second reply is dropped by the
    // flag in make_reply.
    reply(CommandResult::failure(error.what()));
  } catch (...) {
    reply(CommandResult::failure("the command failed"));
  }
}

// The page's promise is answered on the main thread with {"ok":…} as JSON text.
Reply make_reply(WebKitScriptMessageReply* message_reply, JSCContext* context) {
  // Copies of the reply function share one Holder. Its two references keep the WebKit reply and
  // the script context alive for a command that answers long after the message handler returned,
  // and the last copy releases them.
  struct Holder {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* context = nullptr;
    std::atomic_bool answered{false};
    ~Holder() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    }
  };
  auto holder = std::make_shared<Holder>();
  holder->reply = webkit_script_message_reply_ref(message_reply);
  holder->context = JSC_CONTEXT(g_object_ref(context));
  return [holder](CommandResult result) {
    // The first answer wins. The exchange is atomic, so two threads answering at once still
    // produce a single reply.
    if (holder->answered.exchange(true)) return;
    Json answer = result.ok ? Json{{"ok", true}, {"value", std::move(result.value)}}
                            : Json{{"ok", false}, {"error", std::move(result.error)}};
    // Text from devices or files may not be valid UTF-8. The replace handler substitutes such
    // bytes, where the default would throw. JSON also writes a zero byte as an escape, so c_str()
    // below does not cut the text short.
    std::string text = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
    // JavaScriptCore and the WebKit reply are used on the main thread, so a worker may answer
    // without touching them. The lambda's copy of the holder keeps both alive until it has run.
    post_to_main([holder, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(holder->context, text.c_str());
      webkit_script_message_reply_return_value(holder->reply, value);
      g_object_unref(value);
    });
  };
}

// Receives each message the page posts to the bridge. It turns the JSON text into an Invocation
// with a one-shot reply and passes it to dispatch. It is noexcept because C code calls it and an
// exception must not pass through those frames.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* message_reply,
                           gpointer) noexcept {
  try {
    Reply reply = make_reply(message_reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
      reply(CommandResult::failure("malformed command message"));
      return TRUE;
    }
    char* text = jsc_value_to_string(value);
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object, so the
    // check below catches it along with messages that lack a command.
    Json message = Json::parse(text, nullptr, false);
    g_free(text);
    if (!message.is_object() || !message.contains("command") || !message["command"].is_string()) {
      reply(CommandResult::failure("malformed command message"));
      return TRUE;
    }
    Invocation invocation;
    invocation.command = message["command"].get<std::string>();
    invocation.args = message.value("args", Json::object());
    // Handlers call value() on the arguments, which throws on anything but an object, so an array
    // or a string sent as args is replaced by an empty object.
    if (!invocation.args.is_object()) invocation.args = Json::object();
    // The labels come from the shell's own window, not from the message, so the page cannot claim
    // to be a different caller in the permission check.
    invocation.window_label = g_runtime.window->label();
    invocation.webview_label = g_runtime.window->label();
    // Only the application's own content is local; a page the view was
    // navigated to elsewhere gets no command.
    invocation.context = is_app_address(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(g_runtime.window->platform_webview())))
                             ? config::ExecutionContext::Local
                             : config::ExecutionContext::Remote;
    invocation.reply = std::move(reply);
    dispatch(std::move(invocation));
  } catch (...) {
    // Answers through WebKit's raw handle, because the wrapped reply may not have been built yet
    // or may already have been moved away.
    webkit_script_message_reply_return_error_message(message_reply, "the command failed");
  }
  return TRUE;
}

// Serves the application's own scheme from the embedded assets. Each path finishes the request
// exactly once, with a response or with an error, since a request left unfinished would keep the
// page waiting.
void on_app_scheme(WebKitURISchemeRequest* request, gpointer) noexcept {
  try {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // The scheme alone is not enough: an address under it with another host is turned away before
    // any asset is looked up.
    if (!is_app_address(uri)) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown application host");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = g_runtime.app->context().assets.serve(path != nullptr ? path : "");
    if (!asset) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the embedded asset cannot be decoded");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // The size is read before the move on the next line empties the asset's bytes.
    const auto size = static_cast<gint64>(asset->bytes.size());
    // The string moves to the heap, so the GBytes can point into it without copying the asset. The
    // free function deletes it when the last reference to the bytes is dropped.
    auto* data = new std::string(std::move(asset->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(
        data->data(), data->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, data);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    // The stream holds its own reference to the bytes, so ours can go now. The string lives as
    // long as the stream does.
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
    // Once headers are set the content type must be among them, or fetch() sees none.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
    soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
    // The response takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  } catch (...) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the asset request failed");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

// The shell has one window: whatever would open another goes to the system's
// default application when it is an ordinary address, and nowhere otherwise.
GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction* action, gpointer) noexcept {
  try {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    std::string error;
    // A null address is refused without asking for an opener, and the log line then carries an
    // empty reason.
    if (uri == nullptr || !open_with_default_app(*g_runtime.app, uri, error)) {
      g_message("[Shell] a new window was refused: %s", error.c_str());
    }
  } catch (...) {
  }
  // Null tells WebKit that no view was created, so window.open gives the page nothing to script,
  // even when the address was handed on.
  return nullptr;
}

// Without a GPU the web view draws straight into the window. A view
// transition needs composited layers: WebKit would either switch compositing
// back on for it (keeping the software GL state for the rest of the run) or,
// with compositing forced off, crash drawing it. A backdrop filter is drawn
// only on a composited layer too: without one WebKit still reports
// `backdrop-filter` as supported but draws nothing behind the element, so a
// menu meant to be a translucent, blurred surface shows the page through it,
// sharp. The page has a plain path for browsers without either (a nearly opaque
// surface in place of the blur), so both are turned off with compositing.
void draw_without_compositing(WebKitSettings* settings) {
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    // Features are found by name, so an identifier this WebKit does not have simply never matches
    // and the others are still turned off.
    const std::string_view id = webkit_feature_get_identifier(feature);
    if (id == "ViewTransitions" || id == "CrossDocumentViewTransitions" || id == "CSSUnprefixedBackdropFilter") {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  // The list belongs to the caller, while the features taken from it are borrowed and must not be
  // used after this.
  webkit_feature_list_unref(features);
}

std::string data_folder(const char* base, const std::string& identifier) {
  gchar* path = g_build_filename(base, identifier.c_str(), nullptr);
  std::string out = path;
  g_free(path);
  return out;
}

// The pixbuf does not copy the pixels, so they are placed on the heap and deleted by its destroy
// callback. A row is 32 * 4 = 128 bytes and 32 rows make 4096, the array size the callback's cast
// has to repeat exactly.
GdkPixbuf* window_icon(const config::AppContext& context) {
  auto* pixels = new std::array<std::uint8_t, std::size_t{32} * 32 * 4>(context.default_window_icon);
  return gdk_pixbuf_new_from_data(
      pixels->data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4,
      [](guchar*, gpointer data) { delete static_cast<std::array<std::uint8_t, 4096>*>(data); }, pixels);
}

// A file that cannot be opened reads as an empty string, with no error.
std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the window "main" with its web view; throws when it cannot.
std::unique_ptr<GtkShellWindow> create_main_window(App& app) {
  const config::AppContext& context = app.context();
  const config::WindowConfig& config = context.config.main_window;

  // Data and cache go to separate folders named after the application's identifier, so changing
  // the identifier makes the app start with no stored data or cookies.
  const std::string data_dir = data_folder(g_get_user_data_dir(), context.config.identifier);
  const std::string cache_dir = data_folder(g_get_user_cache_dir(), context.config.identifier);
  GObjectPtr<WebKitWebsiteDataManager> data_manager(
      WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                               data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr)));
  GObjectPtr<WebKitWebContext> web_context(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  if (!web_context) throw std::runtime_error("the web view runtime cannot be started");
  const std::string cookies = data_dir + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data_manager.get()),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  const std::string scheme(config::kAppScheme);
  // The scheme has to be registered before the view loads its first address, which already uses
  // it.
  webkit_web_context_register_uri_scheme(web_context.get(), scheme.c_str(), on_app_scheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context.get());
  // Pages under a custom scheme are not a secure context by default, and browsers offer camera
  // capture only in one. The CORS registration lets requests to the scheme take part in
  // cross-origin checks instead of failing outright.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // Scripts go into the top frame only, so an embedded frame does not get them. The content
  // manager keeps its own reference, hence the unref right after adding.
  auto add_script = [&](const std::string& source, WebKitUserScriptInjectionTime when) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  };
  for (const auto& script : context.page_scripts) {
    add_script(std::string(script.source), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  }
  // Added after the page scripts and with the same injection time, so a test script can count on
  // what they set up.
  if (!app.test_hooks().script_path.empty()) {
    add_script(read_text_file(app.test_hooks().script_path), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  }
  // The name is the one the page uses under window.webkit.messageHandlers, and the signal detail
  // on the next line has to repeat it. The "with reply" form is what gives the page a promise.
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "kelvanor", nullptr);
  g_signal_connect(content.get(), "script-message-with-reply-received::kelvanor", G_CALLBACK(on_bridge_message),
                   nullptr);

  // The context and the content manager can only be given at construction. The view takes its own
  // references, so the local owners may release theirs when this function returns. The new view is
  // a floating object that the window adopts in gtk_container_add.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                            "user-content-manager", content.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (!g_runtime.gpu) draw_without_compositing(settings);
  // window.open always reaches the "create" handler, which hands the address on or refuses it.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  g_signal_connect(view, "create", G_CALLBACK(on_create_web_view), nullptr);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // A machine without a camera gets WebKit's generated one, so the camera path runs under Xvfb.
  if (app.test_hooks().mock_camera) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  // A new document holds none of the old one's ports or devices.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     // Committed is the point where the new document replaces the old one.
                     // Resetting at the start of a load would also cut off devices when the load
                     // fails and the old page stays.
                     if (event == WEBKIT_LOAD_COMMITTED && g_runtime.devices) g_runtime.devices->reset();
                   }),
                   nullptr);
  // The first navigation starts as soon as the view can take it: the web
  // process starts and loads the page while the window around it is built.
  const std::string start = std::string(config::kAppOrigin) + "/";
  // No bridge message can be handled before g_runtime.window is set, although the load starts
  // here: messages arrive through the main loop, which is still inside the idle callback that
  // called this function.
  webkit_web_view_load_uri(view, start.c_str());

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  // GDK_HINT_MIN_SIZE marks the two minimum fields as the valid ones; the rest of the structure
  // stays zero and is ignored.
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_decorated(window, config.decorations);
  GdkPixbuf* icon = window_icon(context);
  gtk_window_set_icon(window, icon);
  // The window keeps its own reference to the icon, so the one from window_icon is dropped here.
  g_object_unref(icon);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Closing the window ends the program.
  g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);

  gtk_widget_show_all(widget);
  if (config.focus) gtk_window_present(window);
  // The returned object only wraps the widgets. GTK owns the top-level window until it is
  // destroyed, so dropping the wrapper does not close it.
  return std::make_unique<GtkShellWindow>(config, window, view);
}

std::string program_file() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length. A failure
  // gives an empty path.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

// Without test hooks compiled in, the arguments and the environment are ignored and the defaults
// come back, so the flags have no effect in a normal build.
TestHooks read_test_hooks([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
  TestHooks hooks;
#if KELVANOR_TEST_HOOKS
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string_view flag) { return arg.substr(flag.size()); };
    if (arg.rfind("--test-script=", 0) == 0) hooks.script_path = value("--test-script=");
    if (arg.rfind("--test-save-path=", 0) == 0) hooks.save_dialog_answer = value("--test-save-path=");
    if (arg == "--test-save-cancel") hooks.save_dialog_cancel = true;
    if (arg == "--test-save-shown") hooks.save_dialog_shown = true;
    if (arg.rfind("--test-opener-log=", 0) == 0) hooks.opener_log = value("--test-opener-log=");
    // This flag may be repeated, and the choices keep the order of the command line. For flags
    // with a single value, the last one given wins.
    if (arg.rfind("--test-device-choice=", 0) == 0) hooks.device_choices.push_back(value("--test-device-choice="));
    if (arg == "--test-mock-camera") hooks.mock_camera = true;
  }
  if (const char* ports = g_getenv("KELVANOR_TEST_SERIAL_PORTS")) {
    gchar** paths = g_strsplit(ports, ":", -1);
    for (gchar** path = paths; *path != nullptr; ++path) {
      // Empty parts are skipped, so "/dev/pts/3::/dev/pts/4" gives two ports.
      if (**path != '\0') hooks.serial_ports.emplace_back(*path);
    }
    g_strfreev(paths);
  }
  if (const char* bus = g_getenv("KELVANOR_TEST_BLUEZ_BUS")) hooks.bluez_bus = bus;
#endif
  return hooks;
}

}  // namespace

int Builder::run(std::unique_ptr<config::AppContext> context, int argc, char** argv) {
  // Marks the calling thread, the same one that runs gtk_main below, so it has to happen before
  // anything is posted to the main thread.
  mark_main_thread();
  // Known before GTK opens the display, which it does without GL on a machine
  // without a GPU. No other thread runs yet, so the environment can change.
  g_runtime.gpu = gpu_device_usable();
  if (!g_runtime.gpu) set_shell_only_variables(apply_startup_settings(gpu_less_startup_settings()));
  // The shell reads no command line of its own; GTK gets an empty one.
  int gtk_argc = 1;
  // The program name is kept and the list ends with a null pointer, as C code expects of an
  // argument vector.
  char* gtk_args[] = {argv[0], nullptr};
  char** gtk_argv = gtk_args;
  if (!gtk_init_check(&gtk_argc, &gtk_argv)) fatal("error while running application: cannot open a display");

  App app(std::move(context), program_file());
  app.set_test_hooks(read_test_hooks(argc, argv));
  app.set_launch_args(std::vector<std::string>(argv, argv + argc));
  // The callbacks reach the app through this pointer. It refers to a local of this function, which
  // stays valid for as long as gtk_main runs.
  g_runtime.app = &app;
  g_runtime.invoke_handler = std::move(invoke_handler_);
  g_runtime.setup = std::move(setup_);
  for (auto& core : make_core_plugins()) plugins_.push_back(std::move(core));
  // The map keeps the first plugin stored under a name. Core plugins are appended last, so one the
  // application registered under the same name takes precedence.
  for (auto& plugin : plugins_) g_runtime.plugins.emplace(std::string(plugin->name()), plugin.get());
  // Made after the test hooks are set, since it copies its choices, ports and bus from them, and
  // before the window, whose load handler resets it.
  g_runtime.devices = std::make_unique<devices::DeviceHost>(
      app, devices::DeviceSettings{app.test_hooks().device_choices, app.test_hooks().serial_ports,
                                   app.test_hooks().bluez_bus});

  // The window is made once the loop runs, then the set-up hook sees it.
  g_idle_add(
      +[](gpointer) -> gboolean {
        try {
          // A failure here must not leave through GLib's C frames, so it ends the program with a
          // message instead.
          auto window = create_main_window(*g_runtime.app);
          // The plain pointer is taken before ownership moves to the app, because the unique_ptr
          // is empty afterwards.
          g_runtime.window = window.get();
          g_runtime.app->set_window(std::move(window));
        } catch (const std::exception& error) {
          fatal(std::string("error while setting up application: ") + error.what());
        }
        // Runs after the window is in place, so the hook can use it, and still before the page's
        // first command can be delivered.
        if (g_runtime.setup) g_runtime.setup(*g_runtime.app);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  // Blocks until gtk_main_quit is called, which the window's destroy handler does, so a normal
  // close ends with status 0.
  gtk_main();
  return 0;
}

}  // namespace kelvanor::platform
