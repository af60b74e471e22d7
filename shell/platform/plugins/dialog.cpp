// The save dialog: the path the user picks becomes writable for the rest of the run.
#include <gtk/gtk.h>

#include "config/build_settings.h"

#include "platform/gobject_ptr.h"
#include "platform/plugins/plugins.h"
#include "platform/save_folder.h"

namespace kelvanor::platform {

namespace {

// What the response handler needs once invoke has returned. The App is only borrowed, so it has to
// outlive the open dialog.
struct PendingSave {
  App* app;
  Reply reply;
};

// Ends the life of one dialog: it takes over the PendingSave and drops the dialog's reference, so
// it must run just once for each. It is called from GTK's C code, which exceptions must not cross,
// hence noexcept and the catch blocks.
void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) noexcept {
  std::unique_ptr<PendingSave> pending(static_cast<PendingSave*>(data));
  try {
    // Stays null when the user cancels or closes the dialog, or when the choice has no local path;
    // the page gets that as a success, not as an error.
    Json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
      gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      if (path != nullptr) {
        // Admitted before the reply, so the path is already writable when the page learns of it.
        pending->app->file_scope().admit(path);
        answer = std::string(path);
        g_free(path);
      }
    }
    pending->reply(CommandResult::success(std::move(answer)));
  } catch (...) {
    // Giving the failure may throw as well, and an exception leaving this noexcept function would
    // end the program.
    try {
      pending->reply(CommandResult::failure("the command failed"));
    } catch (...) {
      g_message("[Dialog] the save dialog's answer could not be given");
    }
  }
  // Placed after the try so that both outcomes release the reference invoke got when it created
  // the dialog.
  g_object_unref(dialog);
}

#if KELVANOR_TEST_HOOKS
// The test build's stand-in for the user: once the chooser's own window is
// up, it picks the hook's path (or presses Cancel) in that window, so the
// whole life of a real chooser runs as it does for a user.
void answer_shown_chooser(const TestHooks& hooks) {
  struct Answer {
    std::string path;
    bool cancel;
    int tries;
  };
  // On the heap because the timer fires after this function has returned. With no path to pick,
  // the only possible answer is Cancel.
  auto* answer = new Answer{hooks.save_dialog_answer, hooks.save_dialog_cancel || hooks.save_dialog_answer.empty(), 0};
  g_timeout_add(
      50,
      +[](gpointer data) -> gboolean {
        auto* answer = static_cast<Answer*>(data);
        GList* toplevels = gtk_window_list_toplevels();
        GtkWidget* chooser = nullptr;
        for (GList* item = toplevels; item != nullptr; item = item->next) {
          auto* widget = static_cast<GtkWidget*>(item->data);
          // The native chooser is not itself a widget, so its window is searched for among the
          // toplevels. It must be mapped, since it can exist before it is on screen.
          if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_mapped(widget)) chooser = widget;
        }
        // Frees the list only; the windows in it belong to GTK.
        g_list_free(toplevels);
        // At one try every 50 ms, the 200th miss gives up after about 10 seconds.
        if (chooser == nullptr && ++answer->tries < 200) return G_SOURCE_CONTINUE;
        if (chooser != nullptr) {
          if (!answer->cancel) {
            gchar* dir = g_path_get_dirname(answer->path.c_str());
            gchar* base = g_path_get_basename(answer->path.c_str());
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir);
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), base);
            g_free(dir);
            g_free(base);
          }
          // Answers through the window's own response, so on_save_response runs as it would after
          // a click.
          gtk_dialog_response(GTK_DIALOG(chooser), answer->cancel ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT);
        } else {
          g_message("[Dialog] the test could not find the save dialog's window");
        }
        delete answer;
        return G_SOURCE_REMOVE;
      },
      answer);
}
#endif

// For a real chooser, invoke only opens the dialog and returns; the reply comes later from
// on_save_response.
class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }

  void invoke(const std::string& command, Invocation invocation, App& app) override {
    if (command != "save") {
      return invocation.reply(CommandResult::failure("Command plugin:dialog|" + command + " not found"));
    }
    Json options = invocation.args.value("options", Json::object());
    // Options may be present but null or of another type, and the value() calls below throw on
    // anything but an object.
    if (!options.is_object()) options = Json::object();
    // A cancelled chooser answers null and admits no path, as on_save_response does.
    const bool shown = KELVANOR_TEST_HOOKS && app.test_hooks().save_dialog_shown;
    if (!shown && app.test_hooks().save_dialog_cancel) return invocation.reply(CommandResult::success(nullptr));
    // Cancel was tested first, so it wins when both hooks are set, just as in
    // answer_shown_chooser.
    if (!shown && !app.test_hooks().save_dialog_answer.empty()) {
      app.file_scope().admit(app.test_hooks().save_dialog_answer);
      return invocation.reply(CommandResult::success(app.test_hooks().save_dialog_answer));
    }
    Window* window = app.get_webview_window(invocation.window_label);
    // A missing window is no error here: the dialog then opens without a parent.
    GtkWindow* parent = nullptr;
    if (window != nullptr) {
      parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(window->platform_webview())));
    }
    const std::string title = options.value("title", "Save");
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // The chooser asks about an existing file itself, so an accepted response already includes the
    // user's consent to replace it.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, options.value("canCreateDirectories", true));
    const std::string default_path = options.value("defaultPath", "");
    // A path with a folder of its own opens there; otherwise the user's downloads (else home).
    if (default_path.find('/') == std::string::npos) {
      const std::string folder = initial_save_folder();
      if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    }
    if (!default_path.empty()) {
      // "/home/me/a.pdf" opens "/home/me" with "a.pdf" filled in; a plain "a.pdf" only fills in
      // the name, in the folder set above.
      if (default_path.find('/') != std::string::npos) {
        gchar* dir = g_path_get_dirname(default_path.c_str());
        gchar* base = g_path_get_basename(default_path.c_str());
        gtk_file_chooser_set_current_folder(chooser, dir);
        gtk_file_chooser_set_current_name(chooser, base);
        g_free(dir);
        g_free(base);
      } else {
        gtk_file_chooser_set_current_name(chooser, default_path.c_str());
      }
    }
    for (const auto& filter_spec : options.value("filters", Json::array())) {
      if (!filter_spec.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, filter_spec.value("name", "").c_str());
      for (const auto& ext : filter_spec.value("extensions", Json::array())) {
        // Extensions come without a dot: "pdf" becomes the pattern "*.pdf".
        if (ext.is_string()) gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the floating reference
    }
    // Holds its own copy of the reply, as the invocation is gone by the time the user answers. The
    // handler frees it.
    auto* pending = new PendingSave{&app, invocation.reply};
    g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), pending);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
#if KELVANOR_TEST_HOOKS
    // Started after the dialog is shown, because it waits for a mapped window.
    if (shown) answer_shown_chooser(app.test_hooks());
#endif
  }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace kelvanor::platform
