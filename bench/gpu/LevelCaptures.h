// The demo level's captured frames for the replay benchmarks: every "*.vcap" file of the capture
// folder, loaded onto a device of its own, in the order of their names. The files are made from
// the demo data by the target bench_gpu_captures (see gpu.cmake) and never kept in the
// repository; VESK_CAPTURE_DIR names another folder of them.
#pragma once

#include "Platform/gpu/FrameCapture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vbench
{

struct LevelCapture
{
    std::string name;
    std::unique_ptr<Vesk::Gpu::FrameReplay> replay;
};

struct LevelCaptures
{
    std::vector<LevelCapture> files;
    uint32_t frames = 0;
    std::string error; // why there are none
};

inline std::filesystem::path LevelCaptureFolder()
{
    const char* dir = std::getenv("VESK_CAPTURE_DIR");
    return dir != nullptr && *dir != '\0' ? std::filesystem::path(dir)
                                          : std::filesystem::path(VESK_CAPTURE_DEFAULT_DIR);
}

// Each call loads the files anew (a device of its own for each); all of them at width x height,
// or none with the reason.
inline LevelCaptures LoadLevelCaptures(uint32_t width, uint32_t height)
{
    namespace fs = std::filesystem;
    LevelCaptures c;
    const fs::path folder = LevelCaptureFolder();
    std::vector<fs::path> paths;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file() && e.path().extension() == ".vcap")
            paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    if (paths.empty())
    {
        c.error = "no capture files in " + folder.string() +
                  ": build the target bench_gpu_captures, or name a folder in VESK_CAPTURE_DIR";
        return c;
    }
    for (const fs::path& path : paths)
    {
        std::string error;
        auto replay = Vesk::Gpu::FrameReplay::Load(path.string(), &error);
        if (replay == nullptr)
        {
            c.error = path.filename().string() + ": " + error;
            break;
        }
        if (replay->Width() != width || replay->Height() != height)
        {
            c.error = path.filename().string() + " is " + std::to_string(replay->Width()) + "x" +
                      std::to_string(replay->Height()) + ", not " + std::to_string(width) + "x" +
                      std::to_string(height);
            break;
        }
        c.frames += replay->FrameCount();
        c.files.push_back({path.filename().string(), std::move(replay)});
    }
    if (!c.error.empty())
        c.files.clear();
    return c;
}

} // namespace vbench
