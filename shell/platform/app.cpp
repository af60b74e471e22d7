/*
 * Holds what commands and plugins share while the window is up: the paths a page may write, the
 * open files by id, and the app object that reaches the page. FileScope and ResourceTable each
 * guard their state with their own mutex, so tasks started with spawn can use them from worker
 * threads. Callbacks to the page go the other way, as scripts posted to the main thread, where the
 * window has to be used.
 */
#include "platform/app.h"

#include <filesystem>
#include <thread>

#include "platform/main_thread.h"

namespace kelvanor::platform {

namespace {

// Paths are compared in their lexically normal absolute form, so "a/../b" and "b" match.
std::string normal_path(const std::string& path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  // Falling back to the path as given still lets admit and allows agree on an identical spelling.
  if (error) return path;
  return absolute.lexically_normal().string();
}

}  // namespace

void FileScope::admit(const std::string& path) {
  std::lock_guard lock(mutex_);
  paths_.insert(normal_path(path));
}

bool FileScope::allows(const std::string& path) const {
  if (path.empty()) return false;
  std::lock_guard lock(mutex_);
  return paths_.count(normal_path(path)) > 0;
}

int ResourceTable::add(std::FILE* file) {
  std::lock_guard lock(mutex_);
  // Ids count up from 1 and are not reused, so the id of a closed file finds nothing.
  const int rid = next_++;
  files_[rid] = file;
  return rid;
}

std::FILE* ResourceTable::get(int rid) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(rid);
  return it == files_.end() ? nullptr : it->second;
}

bool ResourceTable::close(int rid) {
  std::FILE* file = nullptr;
  {
    // The entry leaves the table under the lock, so a second close of the same id returns false;
    // fclose, which may flush, runs after the lock is released.
    std::lock_guard lock(mutex_);
    auto it = files_.find(rid);
    if (it == files_.end()) return false;
    file = it->second;
    files_.erase(it);
  }
  return std::fclose(file) == 0;
}

ResourceTable::~ResourceTable() {
  for (auto& [rid, file] : files_) std::fclose(file);
}

App::App(std::unique_ptr<config::AppContext> context, std::string program_path)
    : context_(std::move(context)), program_path_(std::move(program_path)) {}

Window* App::get_webview_window(std::string_view label) const {
  if (window_ && window_->label() == label) return window_.get();
  return nullptr;
}

bool App::with_webview(std::string_view label, const std::function<void(void*)>& work) const {
  Window* window = get_webview_window(label);
  if (window == nullptr || window->platform_webview() == nullptr) return false;
  work(window->platform_webview());
  return true;
}

void App::spawn(std::function<void()> work) {
  std::thread([work = std::move(work)] {
    try {
      work();
    } catch (...) {
      // Each task replies for itself; nothing may escape the thread.
    }
  }).detach();
}

void App::emit_callback(Json callback_id, const Json& payload) {
  if (!callback_id.is_object() || !callback_id.contains("__kelvanorCallback")) return;
  const std::string script = "window.__KELVANOR_BRIDGE__&&window.__KELVANOR_BRIDGE__.__emit(" +
                             callback_id["__kelvanorCallback"].dump() + "," + payload.dump() + ")";
  // The window is looked up when the posted work runs, since it may be gone by then.
  post_to_main([this, script] {
    if (Window* window = get_webview_window("main")) window->evaluate_script(script);
  });
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

}  // namespace kelvanor::platform
