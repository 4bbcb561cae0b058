// Any bytes as the body of one tag point: refused, or read with a terminated name of at most 23
// characters and the stream inside the input.
#include "Client/objects/TagPoint.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"
#include "../pixkit/MemoryFile.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk::kavrel;
    vfuzz::QuietLog();
    if (size > (1u << 20))
        return 0;
    static TagPointFactory factory;
    if (!pixfuzz::AddInput("tag.bin", data, size))
        return 0;
    IFileStream* stream = VFS_OpenFile("tag.bin", VFS_OPEN_EXISTING);
    if (stream != nullptr)
    {
        auto* point = static_cast<TagPoint*>(factory.Allocate(1));
        if (point->LoadFromStream(stream, TAGPOINT_STORE_VERSION) &&
            (std::strlen(point->GetName()) > 23 || stream->Tell() > size))
            __builtin_trap();
        point->DeleteThis();
        VFS_CloseFile(stream);
    }
    pixfuzz::RemoveInput("tag.bin");
    return 0;
}
