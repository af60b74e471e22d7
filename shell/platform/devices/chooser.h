#pragma once
// The native chooser of a device or port: a dialog listing what may be picked, filled while it
// is open (Bluetooth devices appear as discovery finds them). Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;  // NOLINT(bugprone-reserved-identifier): GTK's struct tag, no GTK include

namespace kelvanor::platform::devices {

class DeviceChooser {
 public:
  // Called once: the chosen row's key, or nothing when the user cancelled.
  using Done = std::function<void(std::optional<std::string>)>;

  // Opens the dialog. `auto_choices` (test builds only) picks, as the user would, the first row
  // whose label contains one of the texts; "<cancel>" among them cancels the dialog once shown.
  static DeviceChooser* open(GtkWindow* parent, const std::string& title, const std::string& waiting_text,
                             std::vector<std::string> auto_choices, Done done);

  // Adds a row, or renames the row with this key. Labels are shown as plain text.
  void add(const std::string& key, const std::string& label);
  // Ends the chooser as a cancel would (the page went away, the adapter vanished).
  void cancel();

  DeviceChooser(const DeviceChooser&) = delete;
  DeviceChooser& operator=(const DeviceChooser&) = delete;

 private:
  DeviceChooser() = default;
  ~DeviceChooser() = default;
  void finish(std::optional<std::string> key);
  static void on_response(void* dialog, int response, void* self);

  void* dialog_ = nullptr;
  void* list_ = nullptr;
  void* status_ = nullptr;
  std::vector<std::string> auto_choices_;
  Done done_;
  bool finished_ = false;
};

}  // namespace kelvanor::platform::devices
