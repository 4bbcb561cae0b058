// The line parser over any file contents: every line is split and every argument read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Core/SimpleParser.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"

// Puts the input into an in-memory file, lets the parser load it by name, then visits the lines in
// order and reads each argument both as text and as a number, whatever it looks like. The file
// stays registered until the walk is over.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    static const bool started = []
    {
        return VFS_Init() != 0;
    }();
    (void)started;
    // An empty input stops here, so malloc is never asked for zero bytes.
    if (size == 0)
        return 0;

    void* block = std::malloc(size);
    std::memcpy(block, data, size);
    if (VFS_AddMemoryFile("fuzz.txt", block, int(size)) != 1)
    {
        std::free(block);
        return 0;
    }
    Vesk::SimpleParser parser;
    if (parser.StartParseFile("fuzz.txt"))
    {
        char text[32];
        for (uint32_t line = 0; line < parser.GetNumLines(); ++line)
        {
            // The line must be selected first, since the argument count and the readers below take
            // no line number.
            parser.SetLine(line);
            for (uint32_t arg = 0; arg < parser.GetNumArgs(); ++arg)
            {
                (void)parser.GetString(arg, text, sizeof(text));
                (void)parser.GetFloat(arg);
            }
        }
    }
    VFS_RemoveMemoryFile("fuzz.txt", 1);
    return 0;
}
