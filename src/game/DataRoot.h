// The data root: the folder the game reads its data from, and the resource archives in it.
#pragma once

#include <filesystem>

namespace Vesk::kavrel
{

// The demo data folder: beside the build tree of this executable, else where the build wrote it.
std::filesystem::path FindDataFolder();

// Adds the folder as a root path and opens every resource archive (".vfsr") found in it.
void AddDataRoot(const std::filesystem::path& data);

} // namespace Vesk::kavrel
