#pragma once
// Whether the web view composites on the GPU. Without a usable GPU, WebKit's
// accelerated compositing runs on Mesa's software rasteriser: the UI process
// and the web process each load and initialise software GL (libLLVM among
// it) before the first page is drawn, and the web process keeps the GL state
// and its layer buffers for the life of the page. Drawing directly into the
// window is faster to start and much smaller on such a machine.

#include <string>

namespace kelvanor::platform {

// True when a DRM render node under `dri_dir` ("renderD*") can be opened for
// reading and writing, as the GL driver opens it. A primary node ("card*")
// alone does not count: a firmware framebuffer or a virtual display has one
// without any GPU behind it, and Mesa then renders in software anyway.
bool gpu_device_usable(const std::string& dri_dir = "/dev/dri");

}  // namespace kelvanor::platform
