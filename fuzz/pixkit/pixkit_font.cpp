// "PXRF" font reader on arbitrary bytes; a loaded font measures and prints a text.
#include "MemoryFile.h"
#include "pixkit/pixkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!pixfuzz::AddInput("fuzz.pxrf", data, size))
        return 0;
    UI_Font font;
    if (font.Load("fuzz.pxrf"))
    {
        static UI_Surface target;
        if (!target.m_Pixels)
            target.Create(2, 64, 32);
        char text[] = "Ag\n\x01\xff q";
        font.Print(&target, 3, 2, 0xFFFF, text);
        font.PrintBlend(&target, -5, 20, 0x1234, 100, text);
        int w, h;
        char format[] = "%s";
        font.GetTextSize(w, h, format, text);
    }
    pixfuzz::RemoveInput("fuzz.pxrf");
    return 0;
}
