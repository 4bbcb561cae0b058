// The user folder: where the log, the settings and the saved games are written.
#pragma once

#include <string>

namespace Vesk::kavrel
{

// The documents folder, then "My Games" and the product folder, made as needed. Empty when it
// cannot be made.
std::string PrepareUserFolder();

} // namespace Vesk::kavrel
