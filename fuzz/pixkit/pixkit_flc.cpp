// FLI/FLC loader on arbitrary bytes; every loaded frame is decoded onto a palettised and a
// 16-bit surface.
#include "pixkit/pixkit.h"

#include <initializer_list>

namespace
{
struct FuzzFlc : UI_FlcDecoder
{
    using UI_FlcDecoder::DecodeFrame;
    using UI_FlcDecoder::LoadFromMemory;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x7FFFFFFF)
        return 0;
    // large pictures are valid but slow to make and fill; the walk and decoders are what count
    if (size >= 12 &&
        static_cast<uint32_t>(data[8] | data[9] << 8) * static_cast<uint32_t>(data[10] | data[11] << 8) >
            (1u << 16))
        return 0;
    for (int code : {1, 2})
    {
        FuzzFlc flc;
        if (!flc.LoadFromMemory(data, static_cast<uint32_t>(size), code))
            return 0;
        for (uint32_t i = 0; i < flc.m_FrameCount && i < 64; ++i)
            flc.DecodeFrame(i);
    }
    return 0;
}
