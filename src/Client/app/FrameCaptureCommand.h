// The developer's frame capture: "r_capture <file> [frames]" records the next frames the render
// server's device draws (one unless said) into <file> in the user folder, for the replay tool and
// the benchmarks. The file is a plain name: one with a folder separator or ".." is refused.
// The capture starts at the end of the frame the command runs in; WatchFrameCapture, called once a
// frame after Present, logs where the file went, or why it was not written.
#pragma once

#include <cstdint>
#include <string>

class IDirect3DDevice9;

namespace Vesk
{
class OutputDevice;
class ParseArgs;
} // namespace Vesk

namespace Vesk::kavrel
{

inline constexpr uint32_t kCaptureDefaultFrames = 1;
inline constexpr uint32_t kCaptureMaxFrames = 1000;

// A name of a file in the folder itself: not empty, no '/', '\\' or ':', not "." or "..".
bool IsCaptureFileName(const char* name);

// The command: the device to record and the folder the file goes into. 1 when the capture was
// asked for, 0 (with a warning in the log) when it was refused or the device would not start it.
int32_t RunFrameCaptureCommand(ParseArgs& args, OutputDevice* out, IDirect3DDevice9* device,
                               const std::string& folder);

// Once a frame after Present: when a capture that the command started has ended, logs
// "Frame capture: <path> written (<n> frames)" or the warning with the device's reason.
void WatchFrameCapture(IDirect3DDevice9* device);

} // namespace Vesk::kavrel
