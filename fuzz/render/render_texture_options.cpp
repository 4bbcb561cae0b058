// Any text as the loading options of a texture name (what follows its '<'): the reader takes
// what it can read and reports a broken value as an error, which here leaves the call instead of
// ending the process. The values it gives stay within their ranges.
#include "../QuietLog.h"
#include "Core/Log.h"
#include "RenderSystem/Texture.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
struct Reported
{
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size > 4096)
        return 0;
    vfuzz::QuietLog();
    static const bool hooked = []
    {
        Vesk::SetFatalExitHook([](const char*) { throw Reported{}; });
        return true;
    }();
    (void)hooked;
    const std::string text(reinterpret_cast<const char*>(input), size);
    Vesk::TextureLoadOptions options;
    try
    {
        Vesk::ReadTextureOptions(text.c_str(), options);
    }
    catch (const Reported&)
    {
    }
    if (options.frames > Vesk::TextureLoadOptions::kMaxFrames || options.frames < -1)
        __builtin_trap();
    return 0;
}
