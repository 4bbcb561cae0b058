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
// each one's name search table. An archive that cannot be opened is reported in the log, and
// kept for ReportFailedArchives. Returns the number of archives that failed.
int AddDataRoot(const std::filesystem::path& data);

// Says on standard error, one line each, which archives the last AddDataRoot could not open (the
// start-up does once it knows that the game can go on without them).
void ReportFailedArchives();

// The exit status of a game that stops for want of its data.
constexpr int kNoDataExitCode = 2;

// The one line the game stops with when the data root (empty: none) lacks what the start-up
// cannot do without, naming the archives of its last AddDataRoot that could not be opened; empty
// when everything is there. The files are looked for through the file system library, so the
// data root and its archives must have been added.
std::string MissingDataProblem(const std::filesystem::path& data);

// The start-up notes the first problem with its data (logged as it is noted); the program then
// does not run the game, and its end says the line once on standard error and gives
// kNoDataExitCode (SayDataProblem, 0 without a problem).
void NoteDataProblem(const std::string& line);
const std::string& GetDataProblem();
int SayDataProblem();

} // namespace Vesk::kavrel
