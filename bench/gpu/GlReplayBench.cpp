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
// its frames. That is done twice: with llvmpipe drawing, and again on new OpenGL devices whose
// driver has its rasteriser switched off (LP_NO_RAST), the software device timed beside them anew.
//
// What the goal judges is the OpenGL device's own cost: the device, the back-end (state
// translation, program choice, uploads, read-backs of targets the frame copies on the CPU, the
// draws it leaves to the rasteriser) and the driver's work before rasterising (its state checks,
// vertex programs and binning, which a GPU's driver does less of). With llvmpipe drawing, the
// frame time is mostly llvmpipe's rasteriser, a renderer of its own that the software device
// outruns on a quiet machine of many cores and trails on a loaded one (1.8 and 0.9 of its time
// were both read on one machine): that figure, "gl_llvmpipe_over_software", is reported beside
// the goal and judged by none. "gl_over_software" is the frame time of the OpenGL device without
// the driver's rasteriser over the software device's, with its goal: at most 1.5, the device and
// back-end spending no more on a level frame than half again what drawing it in software costs.
// Also reported: the frame times, the draws the OpenGL device left to the rasteriser and the
// largest share of a frame's pixels over the tolerance (in percent).
#include "../BenchTiming.h"
#include "LevelCaptures.h"
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/gl/GlBackend.h"
#include "Platform/gpu/gl/PictureDifference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kWidth = 1280, kHeight = 720;

// The files, each on an OpenGL device of its own; none, with the reason in `error`, where that
// cannot be had.
vbench::LevelCaptures LoadOnGl(std::string& error)
{
    vbench::LevelCaptures c = vbench::LoadLevelCaptures(kWidth, kHeight);
    if (!c.error.empty())
        error = c.error;
    for (const vbench::LevelCapture& f : c.files)
    {
        std::string why;
        if (error.empty() && !Vesk::Gpu::Gl::UseHeadlessGl(f.replay->Device(), &why))
            error = "no OpenGL device here: " + why;
    }
    if (!error.empty())
        c.files.clear();
    return c;
}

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
        b.gl = LoadOnGl(b.error);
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

// Each file's frames are drawn whole before the next file's begin (the software device draws a
// frame on behind its Present), so that a pass's time holds its own drawing and no other's.
bool Pass(const vbench::LevelCaptures& c, std::string& error)
{
    for (const vbench::LevelCapture& f : c.files)
    {
        for (uint32_t frame = 0; frame < f.replay->FrameCount(); ++frame)
            if (!f.replay->PlayFrame(frame, &error))
            {
                error = Where(f, frame) + ": " + error;
                return false;
            }
        Vesk::Gpu::FinishDeferredDrawing(f.replay->Device());
    }
    return true;
}

double Median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

using Clock = std::chrono::steady_clock;

// Each set's median pass over its frames, after an untimed pass of each: the two in turn (either
// one first) until each has 3 passes and 2 s have gone. False, with the error, when a frame fails.
bool TimeInTurn(const vbench::LevelCaptures& soft, const vbench::LevelCaptures& gl, double& softPass,
                double& glPass, std::string& error)
{
    if (!Pass(soft, error) || !Pass(gl, error))
        return false;
    std::vector<double> softTimes, glTimes;
    const auto start = Clock::now();
    for (int pass = 0; pass < 3 || Clock::now() - start < std::chrono::seconds(2); ++pass)
    {
        const bool softFirst = (pass & 1) == 0;
        for (int turn = 0; turn < 2; ++turn)
        {
            const bool isSoft = (turn == 0) == softFirst;
            const auto t0 = Clock::now();
            if (!Pass(isSoft ? soft : gl, error))
                return false;
            (isSoft ? softTimes : glTimes).push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
    }
    softPass = Median(softTimes);
    glPass = Median(glTimes);
    return true;
}

// The files on new OpenGL devices whose driver does no rasterising: llvmpipe reads LP_NO_RAST when
// its screen is made, which is when the first context is made on a display that none holds, so the
// drawing devices must be gone first. The devices' pictures must then differ from the software
// ones (else the switch was not taken, and the figure would be the drawing one).
vbench::LevelCaptures LoadWithoutRasteriser(const vbench::LevelCaptures& soft, std::string& error)
{
    const char* was = std::getenv("LP_NO_RAST");
    const std::string saved = was ? was : "";
    setenv("LP_NO_RAST", "1", 1);
    vbench::LevelCaptures gl = LoadOnGl(error);
    if (was)
        setenv("LP_NO_RAST", saved.c_str(), 1);
    else
        unsetenv("LP_NO_RAST");
    if (!error.empty() || !Pass(gl, error))
        return {};
    for (size_t i = 0; i < gl.files.size(); ++i)
        if (!Vesk::Gpu::Gl::ComparePictures(gl.files[i].replay->PresentedFrame(),
                                            soft.files[i].replay->PresentedFrame())
                 .Agree())
            return gl;
    error = "the OpenGL driver still draws with LP_NO_RAST set: its own cost cannot be told from its "
            "rasteriser's";
    return {};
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
    std::string error;
    double softPass = 0, glPass = 0, softBeside = 0, ownPass = 0;
    for (auto _ : state)
    {
        if (!TimeInTurn(b.soft, b.gl, softPass, glPass, error))
            break;
        uint64_t declined = 0;
        for (const vbench::LevelCapture& f : b.gl.files)
            declined += Vesk::Gpu::Gl::Counts(f.replay->Device()->DrawBackend()).declined;
        state.counters["gl_declined_draws"] = double(declined);
        b.gl = {}; // the drawing devices go, and with them the driver's screen
        vbench::LevelCaptures own = LoadWithoutRasteriser(b.soft, error);
        if (!error.empty() || !TimeInTurn(b.soft, own, softBeside, ownPass, error))
            break;
    }
    if (!error.empty())
    {
        state.SkipWithError(error.c_str());
        return;
    }
    const double frames = b.soft.frames;
    state.counters["frames"] = frames;
    state.counters["frame_ms_software"] = softPass / frames * 1e3;
    state.counters["frame_ms_gl"] = glPass / frames * 1e3;
    state.counters["frame_ms_gl_without_rasteriser"] = ownPass / frames * 1e3;
    state.counters["gl_worst_frame_pixels_over_pct"] = b.worstShare * 100;
    state.counters["gl_llvmpipe_over_software"] = glPass / softPass;
    vbench::ReportGoal(state, "gl_over_software", ownPass / softBeside, vbench::Goal::AtMost, 1.5);
}

} // namespace

BENCHMARK(BM_LevelFramesOnBothDevices)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
