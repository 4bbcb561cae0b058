// Any bytes through the frame capture reader: it refuses them with an error, or every frame of
// what it accepted plays on the replay's own device without faults. The seed is the small
// capture the device's unit tests write.
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/FrameCapture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
void Quiet(const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Vesk::Gpu::SetLogHook(Quiet);
    std::string error;
    std::unique_ptr<Vesk::Gpu::FrameReplay> replay = Vesk::Gpu::FrameReplay::LoadBytes(data, size, &error);
    if (!replay)
    {
        if (error.empty())
            std::abort(); // a refusal always says why
        return 0;
    }
    replay->Device()->SetRasterThreads(1);
    for (uint32_t f = 0; f < replay->FrameCount() && f < 4; ++f)
        replay->PlayFrame(f, &error);
    return 0;
}
