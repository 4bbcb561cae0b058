// TGA reader on arbitrary bytes, then a conversion of whatever it loaded.
#include "MemoryFile.h"
#include "pixkit/pixkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!pixfuzz::AddInput("fuzz.tga", data, size))
        return 0;
    UI_Surface s;
    if (s.LoadTGA("fuzz.tga") && static_cast<uint64_t>(s.m_Width) * s.m_Height <= (1u << 20))
    {
        UI_Surface copy(s);
        copy.Convert(2);
        s.ConvertToGrayscale();
    }
    pixfuzz::RemoveInput("fuzz.tga");
    return 0;
}
