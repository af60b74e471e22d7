/*
 * Runs a modal GTK dialog whose rows arrive while it is open, and hands the picked key to a
 * callback. open() returns at once and add() fills the list; buttons, row activation, cancel() and
 * automatic choices all end as a dialog response, which on_response() turns into a key or nothing
 * for finish(). finish() reports once and queues the destruction of dialog and chooser on the main
 * loop, so a caller must drop its pointer when the callback runs.
 */
#include "platform/devices/chooser.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>

namespace kelvanor::platform::devices {

namespace {

constexpr const char* kKey = "kelvanor-device-key";

// The string belongs to the row and is freed with it, so copy whatever must outlive the row.
const char* key_of(GtkListBoxRow* row) { return static_cast<const char*>(g_object_get_data(G_OBJECT(row), kKey)); }

}  // namespace

// The returned object owns itself: finish() queues its deletion, and the private destructor keeps
// callers from deleting it.
DeviceChooser* DeviceChooser::open(GtkWindow* parent, const std::string& title, const std::string& waiting_text,
                                   std::vector<std::string> auto_choices, Done done) {
  auto* self = new DeviceChooser();
  self->auto_choices_ = std::move(auto_choices);
  self->done_ = std::move(done);
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      title.c_str(), parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), "_Cancel",
      GTK_RESPONSE_CANCEL, "C_onnect", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 420, 320);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // No row exists yet, so Connect starts disabled; the row-selected handler below follows the
  // selection from then on.
  gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT, FALSE);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  gtk_box_set_spacing(GTK_BOX(area), 8);
  GtkWidget* status = gtk_label_new(nullptr);
  gtk_label_set_text(GTK_LABEL(status), waiting_text.c_str());
  gtk_label_set_xalign(GTK_LABEL(status), 0);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_widget_set_vexpand(scroller, TRUE);
  GtkWidget* list = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_SINGLE);
  gtk_container_add(GTK_CONTAINER(scroller), list);
  gtk_box_pack_start(GTK_BOX(area), status, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(area), scroller, TRUE, TRUE, 0);
  g_signal_connect(list, "row-selected", G_CALLBACK(+[](GtkListBox*, GtkListBoxRow* row, gpointer dialog) {
                     gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT, row != nullptr);
                   }),
                   dialog);
  // GtkListBox activates rows on a single click by default, so one click on a row already answers
  // the dialog.
  g_signal_connect(list, "row-activated", G_CALLBACK(+[](GtkListBox*, GtkListBoxRow*, gpointer dialog) {
                     gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
                   }),
                   dialog);
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) { on_response(d, response, data); }),
                   self);
  self->dialog_ = dialog;
  self->list_ = list;
  self->status_ = status;
  gtk_widget_show_all(dialog);
  if (std::find(self->auto_choices_.begin(), self->auto_choices_.end(), "<cancel>") != self->auto_choices_.end()) {
    // Deferred so that open() hands its caller the pointer before the callback can run.
    g_idle_add(
        +[](gpointer d) -> gboolean {
          gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
          return G_SOURCE_REMOVE;
        },
        dialog);
  }
  return self;
}

void DeviceChooser::add(const std::string& key, const std::string& label) {
  if (finished_) return;
  auto* list = GTK_LIST_BOX(list_);
  GList* rows = gtk_container_get_children(GTK_CONTAINER(list));
  GtkListBoxRow* row = nullptr;
  // Searching by key keeps one row per device: adding key "a" as "Lamp" and then as "Lamp 2"
  // leaves a single row reading "Lamp 2".
  for (GList* item = rows; item != nullptr; item = item->next) {
    if (key == key_of(GTK_LIST_BOX_ROW(item->data))) row = GTK_LIST_BOX_ROW(item->data);
  }
  g_list_free(rows);
  if (row != nullptr) {
    // Device text is shown as text, never as markup.
    gtk_label_set_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(row))), label.c_str());
  } else {
    GtkWidget* text = gtk_label_new(nullptr);
    gtk_label_set_text(GTK_LABEL(text), label.c_str());
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    gtk_widget_set_margin_top(text, 6);
    gtk_widget_set_margin_bottom(text, 6);
    gtk_widget_set_margin_start(text, 6);
    row = GTK_LIST_BOX_ROW(gtk_list_box_row_new());
    gtk_container_add(GTK_CONTAINER(row), text);
    g_object_set_data_full(G_OBJECT(row), kKey, g_strdup(key.c_str()), g_free);
    gtk_container_add(GTK_CONTAINER(list), GTK_WIDGET(row));
    gtk_widget_show_all(GTK_WIDGET(row));
  }
  gtk_widget_hide(GTK_WIDGET(status_));
  // Renamed rows are tested as well as new ones: with "Lamp" wanted, a row first labelled
  // "Unknown" matches once it becomes "Lamp 2". The comparison is case-sensitive.
  for (const auto& wanted : auto_choices_) {
    if (!wanted.empty() && label.find(wanted) != std::string::npos) {
      // Selection must come first, since on_response() reads the selected row when the response
      // arrives.
      gtk_list_box_select_row(list, row);
      // Answered from the loop, as a click would be: the caller's add() returns first.
      g_idle_add(
          +[](gpointer dialog) -> gboolean {
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
            return G_SOURCE_REMOVE;
          },
          dialog_);
      // Emptying the list stops later add() calls from queueing a second answer; the loop must end
      // here because its iterators are now invalid.
      auto_choices_.clear();
      break;
    }
  }
}

void DeviceChooser::cancel() {
  // The response is emitted synchronously, so the callback has run by the time this returns.
  if (!finished_) gtk_dialog_response(GTK_DIALOG(dialog_), GTK_RESPONSE_CANCEL);
}

void DeviceChooser::on_response(void* dialog, int response, void* data) {
  auto* self = static_cast<DeviceChooser*>(data);
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(self->list_));
    if (row != nullptr && key_of(row) != nullptr) chosen = key_of(row);
  }
  self->finish(std::move(chosen));
  (void)dialog;
}

void DeviceChooser::finish(std::optional<std::string> key) {
  if (finished_) return;
  // Set before the callback runs, so add() or cancel() called from inside it does nothing, and a
  // second response is ignored.
  finished_ = true;
  Done done = std::move(done_);
  GtkWidget* dialog = GTK_WIDGET(dialog_);
  // The dialog goes once its response handlers are done; the chooser with it.
  g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<DeviceChooser*>(data);
        gtk_widget_destroy(GTK_WIDGET(self->dialog_));
        delete self;
        return G_SOURCE_REMOVE;
      },
      this);
  (void)dialog;
  if (done) done(std::move(key));
}

}  // namespace kelvanor::platform::devices
