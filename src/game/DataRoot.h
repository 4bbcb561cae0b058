// The data root: the folder the game reads its data from, and the resource archives in it.
#pragma once

#include <filesystem>
#include <string>

namespace Vesk::kavrel
{

struct DataRootChoice
{
    std::filesystem::path folder; // empty when no data root can be used
    const char* source = "";      // where the choice came from, as the game reports it
    std::string problem;          // set when folder is empty: one line to show
};

// The data root, first found of: the folder given on the command line, the folder in
// VESK_DATA_DIR (envValue; null or empty when unset), "data" beside the program, the build's
// demo data. A folder that was asked for and is not there is a problem; the others are not
// tried then.
DataRootChoice ChooseDataRoot(const std::string& fromCommandLine, const char* envValue,
                              const std::filesystem::path& programFolder,
                              const std::filesystem::path& buildData);

// The folder of the running program; empty when it cannot be known.
std::filesystem::path ProgramFolder();

// The game's start-up step: chooses the data root from the command line's folder, VESK_DATA_DIR
// and the places beside the program and in the build, says which it uses and adds it with its
// archives. False when there is no data root (said on standard error and in the log).
bool OpenDataRoot(const std::string& fromCommandLine);

// The build's demo data folder (where the data builder writes it).
std::filesystem::path BuildDataFolder();

// Adds the folder as a root path and opens every resource archive (".vfsr") in it, building
// each one's name search table. An archive that cannot be opened is reported in the log and on
// standard error. Returns the number of archives that failed.
int AddDataRoot(const std::filesystem::path& data);

} // namespace Vesk::kavrel
