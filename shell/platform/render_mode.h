#pragma once
// Whether the web view composites on the GPU. Without a usable GPU, WebKit's
// accelerated compositing runs on Mesa's software rasteriser: the UI process
// and the web process each load and initialise software GL (libLLVM among
// it) before the first page is drawn, and the web process keeps the GL state
// and its layer buffers for the life of the page. Drawing directly into the
// window is faster to start and much smaller on such a machine.

#include <string>

namespace kelvanor::platform {

// True when a DRM device under `dri_dir` (a render node "renderD*", or a
// primary node "card*") can be opened for reading and writing, as the GL
// driver would open it.
bool gpu_device_usable(const std::string& dri_dir = "/dev/dri");

}  // namespace kelvanor::platform
