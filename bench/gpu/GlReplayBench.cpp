// The demo level's captured frames (LevelCaptures.h) at 1280x720 on both devices in one run: the
// software device, and the software device drawing through its OpenGL back-end on a headless
// context (Mesa's llvmpipe on a machine without a GPU, as CI has). Both use their default threads
// (the rasteriser's drawing threads, llvmpipe's own).
//
// Checked before timing, every frame on each device: the software device's picture must be the
// game's own, bit for bit, and the OpenGL device's must agree with it within the tolerance the
// device's image tests hold it to (PictureDifference.h: 6 levels per channel on all but 1% of the
// pixels). A frame that misses stops the row with its name and the first pixel over.
//
// Timed: passes over every frame, one untimed on each device first, then the two devices in turn
// (either one first) until each has 3 passes and 2 s have gone; each device's median pass over
// its frames. Reported: both frame times, the draws the OpenGL device left to the rasteriser, the
// largest share of a frame's pixels over the tolerance (in percent), and
// "gl_over_software", the OpenGL device's frame time over the software one's, with its goal: at
// most 1.5. On llvmpipe both devices are CPU renderers of a similar kind, so the figure is the
// back-end's own cost (state translation, uploads, read-backs of targets the frame copies on the
// CPU) over the rasteriser's; a GPU's driver is many times faster than both. A ratio above 1.5
// means the back-end spends more on a level frame than drawing it in software costs.
#include "../BenchTiming.h"
#include "LevelCaptures.h"
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/gl/GlBackend.h"
#include "Platform/gpu/gl/PictureDifference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kWidth = 1280, kHeight = 720;

// The files on the software device and again on the OpenGL one; the error of either, or empty.
struct BothDevices
{
    vbench::LevelCaptures soft, gl;
    std::string error;
    double worstShare = 0; // the largest share of pixels over the tolerance in a frame
};

BothDevices& TheCaptures()
{
    static BothDevices both = []
    {
        BothDevices b;
        b.soft = vbench::LoadLevelCaptures(kWidth, kHeight);
        if (!b.soft.error.empty())
        {
            b.error = b.soft.error;
            return b;
        }
        b.gl = vbench::LoadLevelCaptures(kWidth, kHeight);
        if (!b.gl.error.empty())
            b.error = b.gl.error;
        for (const vbench::LevelCapture& f : b.gl.files)
        {
            std::string why;
            if (b.error.empty() && !Vesk::Gpu::Gl::UseHeadlessGl(f.replay->Device(), &why))
                b.error = "no OpenGL device here: " + why;
        }
        return b;
    }();
    return both;
}

std::string Where(const vbench::LevelCapture& f, uint32_t frame)
{
    return f.name + " frame " + std::to_string(frame);
}

// Plays every frame on both devices and holds the pictures to their bounds; the first miss, or
// empty.
std::string Check(BothDevices& b)
{
    for (size_t i = 0; i < b.soft.files.size(); ++i)
    {
        const vbench::LevelCapture& soft = b.soft.files[i];
        const vbench::LevelCapture& gl = b.gl.files[i];
        for (uint32_t frame = 0; frame < soft.replay->FrameCount(); ++frame)
        {
            std::string error;
            if (!soft.replay->PlayFrame(frame, &error) || !gl.replay->PlayFrame(frame, &error))
                return Where(soft, frame) + ": " + error;
            const std::vector<uint32_t>& want = soft.replay->RecordedFrame(frame);
            const std::vector<uint32_t>& s = soft.replay->PresentedFrame();
            if (s != want)
                return Where(soft, frame) + ": the software device's picture is not the game's: " +
                       Vesk::Gpu::Gl::Describe(Vesk::Gpu::Gl::ComparePictures(s, want), s, want, kWidth);
            const std::vector<uint32_t>& g = gl.replay->PresentedFrame();
            const Vesk::Gpu::Gl::PictureDifference d = Vesk::Gpu::Gl::ComparePictures(g, s);
            b.worstShare = std::max(b.worstShare, d.share);
            if (!d.Agree())
                return Where(gl, frame) + ": the OpenGL device's picture against the software one's: " +
                       Vesk::Gpu::Gl::Describe(d, g, s, kWidth);
        }
    }
    return {};
}

bool Pass(const vbench::LevelCaptures& c, std::string& error)
{
    for (const vbench::LevelCapture& f : c.files)
        for (uint32_t frame = 0; frame < f.replay->FrameCount(); ++frame)
            if (!f.replay->PlayFrame(frame, &error))
            {
                error = Where(f, frame) + ": " + error;
                return false;
            }
    return true;
}

double Median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void BM_LevelFramesOnBothDevices(benchmark::State& state)
{
    BothDevices& b = TheCaptures();
    if (!b.error.empty())
    {
        state.SkipWithError(b.error.c_str());
        return;
    }
    if (const std::string miss = Check(b); !miss.empty())
    {
        state.SkipWithError(miss.c_str());
        return;
    }
    using Clock = std::chrono::steady_clock;
    std::string error;
    std::vector<double> soft, gl;
    for (auto _ : state)
    {
        if (!Pass(b.soft, error) || !Pass(b.gl, error))
            break;
        const auto start = Clock::now();
        for (int pass = 0; error.empty() && (pass < 3 || Clock::now() - start < std::chrono::seconds(2));
             ++pass)
        {
            const bool softFirst = (pass & 1) == 0;
            for (int turn = 0; turn < 2; ++turn)
            {
                const bool isSoft = (turn == 0) == softFirst;
                const auto t0 = Clock::now();
                if (!Pass(isSoft ? b.soft : b.gl, error))
                    break;
                (isSoft ? soft : gl).push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            }
        }
    }
    if (!error.empty())
    {
        state.SkipWithError(error.c_str());
        return;
    }
    uint64_t declined = 0;
    for (const vbench::LevelCapture& f : b.gl.files)
        declined += Vesk::Gpu::Gl::Counts(f.replay->Device()->DrawBackend()).declined;
    const double frames = b.soft.frames;
    const double softFrame = Median(soft) / frames, glFrame = Median(gl) / frames;
    state.counters["frames"] = frames;
    state.counters["frame_ms_software"] = softFrame * 1e3;
    state.counters["frame_ms_gl"] = glFrame * 1e3;
    state.counters["gl_declined_draws"] = double(declined);
    state.counters["gl_worst_frame_pixels_over_pct"] = b.worstShare * 100;
    vbench::ReportGoal(state, "gl_over_software", glFrame / softFrame, vbench::Goal::AtMost, 1.5);
}

} // namespace

BENCHMARK(BM_LevelFramesOnBothDevices)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
