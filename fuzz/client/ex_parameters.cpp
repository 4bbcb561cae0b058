// Any bytes as an entity's extra-parameter block: refused, or loaded into entries whose names
// and texts are terminated inside the block's buffer and which are all found again by name.
#include "Client/app/ExParameters.h"
#include "Core/BufString.h"
#include "Core/LoadBuffer.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"
#include "../pixkit/MemoryFile.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Vesk::kavrel::ExParameters;
    vfuzz::QuietLog();
    if (size > (1u << 20))
        return 0;
    if (!Vesk::LoadBuffer::IsInitialized())
        Vesk::LoadBuffer::Initialize(1 << 22);
    if (!pixfuzz::AddInput("fuzz.bin", data, size))
        return 0;
    static ExParameters params; // reused from block to block, as the level does
    IFileStream* stream = VFS_OpenFile("fuzz.bin", VFS_OPEN_EXISTING);
    if (stream != nullptr)
    {
        if (params.Load(stream))
        {
            if (params.GetNumParams() == 0)
                __builtin_trap();
            for (uint32_t i = 0; i < params.GetNumParams(); ++i)
            {
                const ExParameters::Entry* e = params.GetEntry(i);
                if (e == nullptr || e->Name == nullptr || std::strlen(e->Name) >= size)
                    __builtin_trap();
                const int32_t found = params.Find(e->Name);
                if (found < 0 || found > int32_t(i) || !Vesk::faststricmp(params.GetEntry(uint32_t(found))->Name, e->Name))
                    __builtin_trap();
                const char* text = e->Type == 11 ? e->StringInt.Text : e->String;
                if (ExParameters::IsStringType(e->Type) && (text == nullptr || std::strlen(text) >= size))
                    __builtin_trap();
            }
        }
        else if (params.GetNumParams() != 0)
            __builtin_trap();
        VFS_CloseFile(stream);
    }
    pixfuzz::RemoveInput("fuzz.bin");
    return 0;
}
