// Any bytes as a cut-scene's subtitle file: every line of three arguments with a quoted text of
// at most 1023 characters becomes a subtitle, kept in the order of their starts.
#include "Client/app/CutScene.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"
#include "../pixkit/MemoryFile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk::kavrel;
    vfuzz::QuietLog();
    if (size > (1u << 18))
        return 0;
    if (!pixfuzz::AddInput("subtitles.txt", data, size))
        return 0;
    {
        CutScene cut(nullptr, "fuzz", 0.0f, 100.0f);
        cut.LoadSubTitles("subtitles.txt");
        for (int32_t i = 1; i < cut.m_SubTitles.Size(); ++i)
            if (cut.m_SubTitles[i - 1].start > cut.m_SubTitles[i].start)
                __builtin_trap();
        for (int32_t i = 0; i < cut.m_SubTitles.Size(); ++i)
            if (cut.m_SubTitles[i].text.Length() > 1023)
                __builtin_trap();
        cut.SetFrame(50.0f);
    }
    pixfuzz::RemoveInput("subtitles.txt");
    return 0;
}
