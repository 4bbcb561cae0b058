// The application's part of the demo data set: its configuration files and the playthrough, loose
// in the data root, and the scripts archive, which holds the demo effects of "Scripts\Effects" as
// well.
#include "app/AppWriters.h"
#include "app/CaptureDemo.h"
#include "app/PicturesDemo.h"
#include "app/PlaythroughDemo.h"

#include "effects/EffectDemo.h"
#include "resvault/resvault.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

namespace Vesk::appwriters
{

namespace
{

// Turns a data path into one that works on every platform: "models\\wall.vmf" under "out" becomes
// "out/models/wall.vmf". The path is taken by value, so the caller's string keeps its backslashes.
// It must be relative, since joining an absolute path would drop the root.
std::filesystem::path DiskPath(const std::filesystem::path& root, std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return root / path;
}

// Replaces the file's content, making its folders when they are missing. An empty vector gives an
// empty file and counts as success.
bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::error_code ec;
    // The error code only keeps this from throwing; if the folder can't be made, opening the file
    // fails and the result is false.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return static_cast<bool>(f);
}

} // namespace

// Once a step fails, the flag keeps the later writes from running, while the closing of the
// archive and the removal of the staged files still happen.
bool WriteAppDemoData(const std::filesystem::path& out)
{
    bool ok = true;
    // An entry without bytes counts as a failure here, so a writer that produced nothing stops the
    // build.
    for (const AppDemoFile& f : AppDemoFiles())
        ok = ok && !f.bytes.empty() && WriteBytes(DiskPath(out, f.path), f.bytes);
    // The playthroughs that play the player's part (the game without a display, "-autoplay"; the
    // second one through "-playthrough"), and the frame captures' script with its key binds.
    for (const auto& [path, playthrough] : {std::pair{kDemoPlaythroughPath, &DemoPlaythrough()},
                                            std::pair{kCaughtPlaythroughPath, &CaughtPlaythrough()},
                                            std::pair{kRoutinesPlaythroughPath, &RoutinesPlaythrough()},
                                            std::pair{kMovesPlaythroughPath, &MovesPlaythrough()},
                                            std::pair{kStealthPlaythroughPath, &StealthPlaythrough()},
                                            std::pair{kFightsPlaythroughPath, &FightsPlaythrough()},
                                            std::pair{kDoorsPlaythroughPath, &DoorsPlaythrough()},
                                            std::pair{kClimbPlaythroughPath, &ClimbPlaythrough()},
                                            std::pair{kKnockoutPlaythroughPath, &KnockoutPlaythrough()},
                                            std::pair{kLocksPlaythroughPath, &LocksPlaythrough()},
                                            std::pair{kCapturePlaythroughPath, &CapturePlaythrough()},
                                            std::pair{kCaptureBindsPath, &CaptureBinds()},
                                            std::pair{kPicturesPlaythroughPath, &PicturesPlaythrough()},
                                            std::pair{kPicturesBindsPath, &PicturesBinds()}})
        ok = ok &&
             WriteBytes(DiskPath(out, path), std::vector<uint8_t>(playthrough->begin(), playthrough->end()));

    // The scripts archive, built from files staged on disk.
    const std::filesystem::path stage = out / ".stage-scripts";
    std::error_code ec;
    // Clears what an interrupted run may have left behind; a folder that doesn't exist is no
    // error.
    std::filesystem::remove_all(stage, ec);
    IResourceFile archive;
    ok = ok && archive.CreateResource((out / kScriptsArchive).string().c_str()) &&
         archive.SetDescription("Vesk demo scripts");
    for (const effectwriters::EffectDemoFile& f : effectwriters::EffectDemoFiles())
    {
        if (!ok)
            break;
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix. Files outside the archive's folder are passed over without failing.
        if (f.path.rfind(kScriptsArchiveFolder, 0) != 0)
            continue;
        const std::filesystem::path disk = DiskPath(stage, f.path);
        // The archive reads its input from disk, so the bytes are staged first. The entry keeps
        // the original path with its backslashes, not the staged one.
        ok = WriteBytes(disk, std::vector<uint8_t>(f.bytes.begin(), f.bytes.end())) &&
             archive.AddFile(disk.string().c_str(), f.path.c_str(), 6);
    }
    // An archive that was opened is closed even when adding a file failed, and a failed close
    // fails the whole build.
    if (archive.IsOpened() && !archive.CloseResource())
        ok = false;
    // Done after the close, so the staged files exist for as long as the archive is open.
    std::filesystem::remove_all(stage, ec);
    if (!ok)
        std::fprintf(stderr, "vesk_databuilder: writing the application's data failed\n");
    return ok;
}

} // namespace Vesk::appwriters
