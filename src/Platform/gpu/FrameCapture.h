// Frame capture of the software graphics device: a developer switch records every call of one or
// more whole frames, with the resources those calls touch, to a file; FrameReplay loads such a
// file and plays any of its frames again on a device of its own, as often as asked (benchmarks
// and tests draw a real frame of the game without the game).
//
// What a capture holds: each frame's calls in order (states, transforms, material, clip planes,
// viewport, scissor, bindings, constants, draws, clears, copies, target switches, applied state
// blocks as the states they set, the gamma ramp, Present); each resource's description and its
// content the first time the frame touches it, before the call acts; the CPU's writes during the
// frame (unlocks, writes through a surface's Bits()) as content updates where they happened; and
// the picture each frame's Present showed. Device-side writes are played again, not stored.
//
// Recording costs one pointer test per device call while no capture runs. A running capture keeps
// what it records in memory until its last frame ends, and holds a reference to every resource it
// has seen (so that no address is reused while it runs): a device reset cancels it, and a capture
// still running at shutdown must be cancelled before the device can go.
//
// Beyond the first interface: LoadBytes (a capture in memory), CancelFrameCapture and
// PlayFrameUntilDraw were added; nothing was changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IDirect3DDevice9;

namespace Vesk::Gpu
{

// Recording. Starts at the device's next frame boundary (right after the next Present, or at once
// when no frame has begun since the last Present) and records `frames` whole frames, each ending with
// its Present; the file is written atomically (temporary file + rename) when the last one ends.
// False with *error set when a capture is already running or the path cannot be written.
bool BeginFrameCapture(IDirect3DDevice9* device, const std::string& path, uint32_t frames, std::string* error);
bool FrameCaptureActive(const IDirect3DDevice9* device);
// Where the last capture's writing failed, its message (empty when it succeeded or none ran).
std::string LastFrameCaptureError(const IDirect3DDevice9* device);
// Drops a running or waiting capture without writing it (Reset does it itself); no error is set.
void CancelFrameCapture(IDirect3DDevice9* device);

struct FrameCaptureStats
{
    uint32_t draws = 0, primitives = 0, stateCalls = 0, renderTargetSwitches = 0, stretchRects = 0,
             clears = 0;
};

// Replay of a capture file: loads it, makes its own device (the recorded presentation parameters,
// headless), creates the recorded resources once, then plays any frame as often as asked.
class FrameReplay
{
public:
    static std::unique_ptr<FrameReplay> Load(const std::string& path, std::string* error);
    // The same from the file's bytes in memory.
    static std::unique_ptr<FrameReplay> LoadBytes(const uint8_t* data, size_t size, std::string* error);
    ~FrameReplay();
    FrameReplay(const FrameReplay&) = delete;
    FrameReplay& operator=(const FrameReplay&) = delete;

    uint32_t FrameCount() const;
    uint32_t Width() const; // the back buffer's size
    uint32_t Height() const;
    IDirect3DDevice9* Device(); // e.g. to SetRasterThreads before playing

    // Puts every resource back to its content at the frame's start, replays the frame's calls in order
    // up to and including its Present, and returns once the device has drawn it (PresentedFrame() holds it).
    bool PlayFrame(uint32_t frame, std::string* error);
    // The same start, then the frame's calls only until `draws` draws have been made (no Present):
    // what a draw did can be read from the device's surfaces. The next PlayFrame starts afresh.
    bool PlayFrameUntilDraw(uint32_t frame, uint32_t draws, std::string* error);
    const std::vector<uint32_t>& PresentedFrame() const;               // the replayed picture, ARGB
    const std::vector<uint32_t>& RecordedFrame(uint32_t frame) const;  // what the game's Present showed
    FrameCaptureStats Stats(uint32_t frame) const;

    struct Impl;

private:
    FrameReplay();
    std::unique_ptr<Impl> m_Impl;
};

} // namespace Vesk::Gpu
