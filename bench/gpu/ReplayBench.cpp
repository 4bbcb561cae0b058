// The demo level's frames as the game drew them, replayed on the software device at 1280x720 in
// one run: the frame time at 1 drawing thread and at 8 (fewer where the process may use fewer
// cores: never more threads than its affinity allows), their ratio (goal: the 8-thread time at
// most a sixth of the 1-thread time) and the core-seconds a frame at 8 threads, the process's CPU
// time over the timed frames (goal: at most 0.15), and the pixels a frame shades (a pixel program or
// the texture stages run on them). Before timing, every frame is replayed at each
// thread count and must give the picture the game's own Present showed, bit for bit; a mismatch
// stops the row with the frame and the first differing pixel.
//
// The frames are capture files ("*.vcap") that the game writes as it plays its capture script;
// they are made from the demo data and never kept in the repository. In the benchmarks' build:
//     cmake --build build/bench --target bench_gpu_captures
// runs that build's game headless at 1280x720 on a copy of its demo data and leaves the files in
// build/bench/captures (the default build does not make them: it only builds). VESK_CAPTURE_DIR
// names another folder of capture files.
//
// VESK_REPLAY_ONLY=1 times the 1-thread frames alone, any other value the many-thread ones alone
// (both are still checked): for a profile of one of the two.
//
// The same frames on the OpenGL device over Mesa's llvmpipe, beside this device: GlReplayBench.cpp.
#include "../BenchTiming.h"
#include "Platform/gpu/Device3D.h"
#include "LevelCaptures.h"

#include <benchmark/benchmark.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr unsigned kWideThreads = 8;

using Captures = vbench::LevelCaptures;

const Captures& TheCaptures()
{
    static const Captures captures = vbench::LoadLevelCaptures(kWidth, kHeight);
    return captures;
}

// The cores this process may run on.
unsigned AllowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    return unsigned(std::max(1, CPU_COUNT(&set)));
}

double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void SetThreads(const Captures& c, unsigned threads)
{
    for (const vbench::LevelCapture& f : c.files)
        f.replay->Device()->SetRasterThreads(threads);
}

// Plays every frame once at the thread count and compares it with the game's picture; the reason
// of the first mismatch, or empty.
std::string Check(const Captures& c, unsigned threads)
{
    SetThreads(c, threads);
    for (const vbench::LevelCapture& f : c.files)
        for (uint32_t frame = 0; frame < f.replay->FrameCount(); ++frame)
        {
            std::string error;
            if (!f.replay->PlayFrame(frame, &error))
                return f.name + " frame " + std::to_string(frame) + ": " + error;
            const std::vector<uint32_t>& got = f.replay->PresentedFrame();
            const std::vector<uint32_t>& want = f.replay->RecordedFrame(frame);
            if (got.size() != want.size())
                return f.name + " frame " + std::to_string(frame) + ": the replayed picture has " +
                       std::to_string(got.size()) + " pixels, the game's " + std::to_string(want.size());
            size_t count = 0, first = 0;
            for (size_t i = 0; i < got.size(); ++i)
                if (got[i] != want[i] && count++ == 0)
                    first = i;
            if (count != 0)
            {
                char text[200];
                std::snprintf(text, sizeof text,
                              " frame %u at %u thread(s): %zu pixels differ from the game's, the first at "
                              "(%zu, %zu): %08X, not %08X",
                              unsigned(frame), threads, count, first % kWidth, first / kWidth, unsigned(got[first]),
                              unsigned(want[first]));
                return f.name + text;
            }
        }
    return {};
}

struct Timing
{
    double secondsPerFrame = 0.0; // the median pass's wall time over its frames
    double coreSecondsPerFrame = 0.0; // the process's CPU time over all the timed frames
};

// Passes over every frame (one untimed first) until at least 3 passes and 2 s have gone.
Timing TimeFrames(const Captures& c, unsigned threads, std::string& error)
{
    using Clock = std::chrono::steady_clock;
    SetThreads(c, threads);
    // Each file's frames are drawn whole before the next file's begin: the devices take turns, as
    // one device would, never drawing on more threads than asked.
    auto pass = [&]
    {
        for (const vbench::LevelCapture& f : c.files)
        {
            for (uint32_t frame = 0; frame < f.replay->FrameCount(); ++frame)
                if (!f.replay->PlayFrame(frame, &error))
                    return false;
            Vesk::Gpu::FinishDeferredDrawing(f.replay->Device());
        }
        return true;
    };
    Timing t;
    if (!pass())
        return t;
    std::vector<double> passes;
    const double cpu0 = ProcessSeconds();
    const auto start = Clock::now();
    while (passes.size() < 3 || Clock::now() - start < std::chrono::seconds(2))
    {
        const auto t0 = Clock::now();
        if (!pass())
            return t;
        passes.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    const double cpu = ProcessSeconds() - cpu0;
    std::nth_element(passes.begin(), passes.begin() + std::ptrdiff_t(passes.size() / 2), passes.end());
    t.secondsPerFrame = passes[passes.size() / 2] / c.frames;
    t.coreSecondsPerFrame = cpu / (double(passes.size()) * c.frames);
    return t;
}

void BM_ReplayLevelFrames(benchmark::State& state)
{
    const Captures& c = TheCaptures();
    if (c.files.empty())
    {
        state.SkipWithError(c.error.c_str());
        return;
    }
    const unsigned wide = std::min(kWideThreads, AllowedCores());
    uint64_t shaded = 0;
    for (const unsigned threads : {1u, wide})
    {
        const std::string mismatch = Check(c, threads);
        if (!mismatch.empty())
        {
            state.SkipWithError(mismatch.c_str());
            return;
        }
        // Each device has played its frames once since its threads were set.
        if (threads == 1)
            for (const vbench::LevelCapture& f : c.files)
                shaded += f.replay->Device()->ShadedPixels();
    }
    Timing one, many;
    std::string error;
    const char* only = std::getenv("VESK_REPLAY_ONLY");
    for (auto _ : state)
    {
        if (!only || std::string(only) == "1")
            one = TimeFrames(c, 1, error);
        if (error.empty() && (!only || std::string(only) != "1"))
            many = TimeFrames(c, wide, error);
        if (!error.empty())
        {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["frames"] = c.frames;
    state.counters["threads"] = wide;
    state.counters["frame_ms_1thread"] = one.secondsPerFrame * 1e3;
    state.counters["frame_ms_threads"] = many.secondsPerFrame * 1e3;
    state.counters["core_seconds_per_frame_1thread"] = one.coreSecondsPerFrame;
    state.counters["pixels_shaded_per_frame"] = double(shaded) / c.frames;
    vbench::ReportGoal(state, "threads8_over_threads1", many.secondsPerFrame / one.secondsPerFrame,
                       vbench::Goal::AtMost, 1.0 / 6.0);
    vbench::ReportGoal(state, "core_seconds_per_frame", many.coreSecondsPerFrame, vbench::Goal::AtMost, 0.15);
}

} // namespace

BENCHMARK(BM_ReplayLevelFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
