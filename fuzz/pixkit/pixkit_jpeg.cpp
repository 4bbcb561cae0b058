// JPEG reader on arbitrary bytes.
#include "MemoryFile.h"
#include "pixkit/pixkit.h"

// Passes the input through a memory file to LoadJPG, accepting either outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!pixfuzz::AddInput("fuzz.jpg", data, size))
        return 0;
    UI_Surface s;
    s.LoadJPG("fuzz.jpg");
    // Runs even after a failed load, since the next input reuses the name.
    pixfuzz::RemoveInput("fuzz.jpg");
    return 0;
}
