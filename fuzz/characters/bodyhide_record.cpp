// Any bytes as a body hiding place's saved record: read, its body looked for, written again.
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseBodyHide.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"

#include "../mesh/MeshFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    using namespace Vesk::kavrel;
    vfuzz::StartEngine();
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1 << 22);
    BaseBodyHide place;
    ai::test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    if (place.LoadState(&load))
    {
        place.RestorePointers();
        ai::test::MemorySave save;
        place.SaveState(&save);
    }
    ILoad::ClearPointers();
    return 0;
}
