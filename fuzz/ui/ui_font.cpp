// Any bytes as a font file's metrics.
#include "UI/Font.h"

#include "UIFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    if (size > (1u << 16))
        return 0;
    return vfuzz::RunInput(
        [&]
        {
            // The font lives inside the reader, so a Report thrown by ReadMetrics destroys it
            // before RunInput catches it and returns 0.
            Vesk::Font font;
            if (font.ReadMetrics(data, uint32_t(size), "fuzz"))
                (void)font.m_arChars[255].m_Advance;
        });
}
