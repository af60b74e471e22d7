#pragma once
// Hands work to the thread that runs the GTK main loop.

#include <functional>
#include <future>

namespace kelvanor::platform {

// Runs the function on the main thread, later; safe to call from any thread.
void post_to_main(std::function<void()> work);

// Called once by the thread that will run the main loop (static initialisation
// already records the thread that loads the program).
void mark_main_thread();
bool on_main_thread();

// Ends the program with this status once its output is flushed. Command
// threads run detached and may still be working (an update check, a reply on
// its way), so the program never unwinds its statics or the application under
// them: that raced a late reply into freed memory when the window closed.
[[noreturn]] void end_process(int status) noexcept;

// Runs the function on the main thread and waits for its result. On the main
// thread itself it runs at once, so it can never wait for itself.
template <typename Fn>
auto call_on_main(Fn fn) -> decltype(fn()) {
  using Result = decltype(fn());
  if (on_main_thread()) return fn();
  auto task = std::make_shared<std::packaged_task<Result()>>(std::move(fn));
  auto future = task->get_future();
  post_to_main([task] { (*task)(); });
  return future.get();
}

}  // namespace kelvanor::platform
