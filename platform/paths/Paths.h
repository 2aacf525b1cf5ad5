// The folders stand-in: where the application keeps its data (saves) and its
// settings, and the creation of the application's own folder below them.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The per-user data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share. Empty when no home folder can be found. Not created here.
std::string dataFolder();

// The per-user settings folder: $XDG_CONFIG_HOME when it is an absolute path,
// else $HOME/.config. Empty when no home folder can be found. Not created here.
std::string configFolder();

// Makes the folder `base`/`name`, creating every missing folder on the way
// (mode 0700, as the folders above are private to the user), and returns its
// path, or an empty text on failure. `name` is relative, its components
// separated by '/' or '\'; an absolute name, an empty name, or a "." or ".."
// component is refused. `base` must be absolute.
std::string createSubfolder(std::string_view base, std::string_view name);

} // namespace platform
