#pragma once

#include <vector>

#include "config/app_config.h"

namespace kelvanor::config {

// The seven scripts that give every page of the application its bridge object.
std::vector<PageScript> global_page_scripts();

}  // namespace kelvanor::config
