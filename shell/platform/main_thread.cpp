#include "platform/main_thread.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>
#if KELVANOR_SANITIZE
#include <sanitizer/lsan_interface.h>
#endif

namespace kelvanor::platform {

namespace {

std::thread::id main_thread_id = std::this_thread::get_id();

gboolean run_posted(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  try {
    (*work)();
  } catch (...) {
    g_warning("[Shell] a task on the main thread failed");
  }
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main(std::function<void()> work) {
  // Always queued, even on the main thread, so a reply never runs inside the caller's stack.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)), free_posted);
}

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void end_process(int status) noexcept {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
#if KELVANOR_SANITIZE
  // _Exit skips the leak check the sanitizer runs at exit; the sanitizer
  // build runs it here (and ends with its own status when it finds a leak).
  __lsan_do_leak_check();
#endif
  std::_Exit(status);
}

}  // namespace kelvanor::platform
