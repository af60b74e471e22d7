#pragma once
// Whether the web view composites on the GPU. Without a usable GPU, WebKit's
// accelerated compositing runs on Mesa's software rasteriser: the UI process
// and the web process each load and initialise software GL (libLLVM among
// it) before the first page is drawn, and the web process keeps the GL state
// and its layer buffers for the life of the page. Drawing directly into the
// window is faster to start and much smaller on such a machine.

#include <span>
#include <string>
#include <vector>

namespace kelvanor::platform {

// True when a DRM render node under `dri_dir` ("renderD*") can be opened for
// reading and writing, as the GL driver opens it. A primary node ("card*")
// alone does not count: a firmware framebuffer or a virtual display has one
// without any GPU behind it, and Mesa then renders in software anyway.
bool gpu_device_usable(const std::string& dri_dir = "/dev/dri");

// The start-up steps after which a start-up setting has been read for good.
enum class StartupStep { DisplayOpened, WebContextCreated, FirstNavigationStarted };

struct StartupSetting {
  const char* name;
  const char* value;
  StartupStep read_by;
};

// Without a GPU the UI process draws nothing with GL, yet three probes would
// load Mesa's software GL, libLLVM among it, into it before the web process
// is even started: GTK's GLX visual check when the display opens, and
// WebKit's EGL questions (is the display NVIDIA's, which render node does the
// display use) when the web context is made and when its first web process
// starts. Each answer is already known from the render node check, so these
// settings give it instead. GTK and WebKit read each of them once, in the
// step named. WebKit's own network and web processes, started within those
// steps, inherit the render node setting; only the UI process reads it.
std::span<const StartupSetting> gpu_less_startup_settings();

// Puts start-up settings into the process environment and takes each out
// again as soon as the step that reads it is done, so that no program the
// shell starts later inherits it. A variable the environment already has is
// the user's choice: it is left as it is and never removed. Made before any
// other thread runs: adding variables may move the environment's storage,
// while taking them out happens in place.
class StartupEnvironment {
 public:
  explicit StartupEnvironment(std::span<const StartupSetting> settings);
  StartupEnvironment(const StartupEnvironment&) = delete;
  StartupEnvironment& operator=(const StartupEnvironment&) = delete;
  ~StartupEnvironment();

  // Removes the variables set here that `step` reads.
  void step_done(StartupStep step);

 private:
  struct Entry {
    std::string name;
    StartupStep read_by;
  };
  std::vector<Entry> set_;
};

}  // namespace kelvanor::platform
