#include "Client/app/FrameCaptureCommand.h"

#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Platform/gpu/FrameCapture.h"
#include "UI/ParseArgs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace Vesk::kavrel
{

namespace
{

// The capture the command started and has not yet reported.
struct PendingCapture
{
    const IDirect3DDevice9* device = nullptr;
    std::string path;
    uint32_t frames = 0;
};
PendingCapture g_Pending;

// A warning in the log, and on the console when the command's output is not the log itself.
void Refuse(OutputDevice* out, const std::string& text)
{
    LogWarning("WARNING: %s", text.c_str());
    if (out != nullptr && out != GetLogOutputDevice())
        out->Print(("WARNING: " + text).c_str());
}

void Say(OutputDevice* out, const std::string& text)
{
    LogPrintf("%s", text.c_str());
    if (out != nullptr && out != GetLogOutputDevice())
        out->Print(text.c_str());
}

// The frame count of argument 2: a whole number 1..kCaptureMaxFrames; false when it is not one.
bool FrameCount(const char* text, uint32_t& frames)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || value < 1 || value > kCaptureMaxFrames)
        return false;
    frames = uint32_t(value);
    return true;
}

} // namespace

bool IsCaptureFileName(const char* name)
{
    if (name == nullptr || *name == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return std::strpbrk(name, "/\\:") == nullptr;
}

int32_t RunFrameCaptureCommand(ParseArgs& args, OutputDevice* out, IDirect3DDevice9* device,
                               const std::string& folder)
{
    const int32_t n = args.GetNumArgs();
    if (n < 2 || n > 3)
    {
        Refuse(out, "r_capture: usage: r_capture <file> [frames]");
        return 0;
    }
    const char* name = args.GetArg(1);
    if (!IsCaptureFileName(name))
    {
        Refuse(out, std::string("r_capture: <") + (name != nullptr ? name : "") +
                        "> is not a plain file name (no folders, no \"..\")");
        return 0;
    }
    uint32_t frames = kCaptureDefaultFrames;
    if (n == 3 && !FrameCount(args.GetArg(2), frames))
    {
        Refuse(out, std::string("r_capture: the frame count <") + args.GetArg(2) + "> is not 1 to " +
                        std::to_string(kCaptureMaxFrames));
        return 0;
    }
    if (device == nullptr || folder.empty())
    {
        Refuse(out, device == nullptr ? "r_capture: there is no device to capture"
                                      : "r_capture: there is no user folder to write the capture into");
        return 0;
    }
    // A capture of a device that has gone since (a new video mode) is not waited for.
    if (g_Pending.device != device)
        g_Pending = {};
    if (g_Pending.device != nullptr && Gpu::FrameCaptureActive(device))
    {
        Refuse(out, "r_capture: the capture into <" + g_Pending.path + "> is still running");
        return 0;
    }
    const std::string path = (std::filesystem::path(folder) / name).string();
    std::string error;
    if (!Gpu::BeginFrameCapture(device, path, frames, &error))
    {
        Refuse(out, "Frame capture <" + path + "> not started: " + (error.empty() ? "the device refused" : error));
        return 0;
    }
    g_Pending = {device, path, frames};
    Say(out, "Frame capture: " + std::to_string(frames) + " frame(s) into <" + path + ">");
    return 1;
}

void WatchFrameCapture(IDirect3DDevice9* device)
{
    if (g_Pending.device == nullptr || g_Pending.device != device || Gpu::FrameCaptureActive(device))
        return;
    const PendingCapture done = g_Pending;
    g_Pending = {};
    std::string error = Gpu::LastFrameCaptureError(device);
    std::error_code ec;
    if (error.empty() && !std::filesystem::is_regular_file(done.path, ec))
        error = "the file is not there";
    if (!error.empty())
        LogWarning("WARNING: Frame capture <%s> failed: %s", done.path.c_str(), error.c_str());
    else
        LogPrintf("Frame capture: <%s> written (%u frame(s))", done.path.c_str(), unsigned(done.frames));
}

} // namespace Vesk::kavrel
