#pragma once
// Where the save dialog opens when the page names no folder of its own.

#include <functional>
#include <string>

namespace kelvanor::platform {

// The user's downloads folder (the XDG user directory, `downloads`, null when
// none is set) when it is a folder, else the home folder when it is one, else
// the empty string (the chooser keeps its own choice). Never the working
// directory: started from a checkout, the shell would offer to save there.
std::string initial_save_folder(const char* downloads, const char* home,
                                const std::function<bool(const std::string&)>& is_folder);

// The same with this user's directories from GLib.
std::string initial_save_folder();

}  // namespace kelvanor::platform
