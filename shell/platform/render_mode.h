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

struct StartupSetting {
  const char* name;
  const char* value;
};

// Without a GPU the UI process draws nothing with GL, yet three probes would
// load Mesa's software GL, libLLVM among it, into it before the web process
// is even started: GTK's GLX visual check when the display opens, and
// WebKit's EGL questions (is the display NVIDIA's, which render node does the
// display use) when the web context is made and when a web process starts.
// Each answer is already known from the render node check, so these settings
// give it instead.
std::span<const StartupSetting> gpu_less_startup_settings();

// Puts into the process environment each setting the user has not set
// (a variable the environment already has is the user's choice and stays as
// it is), and returns the names it set. Call it before any other thread runs:
// the environment may only change while nobody else reads it, so the settings
// stay for the life of the process, and the programs the shell starts get an
// environment without them (child_environment.h).
std::vector<std::string> apply_startup_settings(std::span<const StartupSetting> settings);

}  // namespace kelvanor::platform
