// Any bytes as a ragdoll state file ('RAGG', version 256, the ragdoll's state) read into a fresh
// human ragdoll: refused, or taken and written back with the same header.
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/app/RagdollStateFile.h"
#include "Core/LoadBuffer.h"
#include "TerrainWorld/NodeHumanRagdollCtrl.h"

#include "../QuietLog.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    using namespace Vesk::kavrel;
    vfuzz::QuietLog();
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1 << 22);
    NodeHumanRagdollCtrl ragdoll;
    ai::test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    const bool taken = ReadRagdollState(load, ragdoll);
    const bool header = size >= 8 && std::memcmp(data, "GGAR\0\1\0\0", 8) == 0;
    if (taken && !header)
        std::abort();
    if (taken)
    {
        ai::test::MemorySave save;
        if (!WriteRagdollState(save, ragdoll) || save.bytes.size() < 8 ||
            std::memcmp(save.bytes.data(), data, 8) != 0)
            std::abort();
    }
    return 0;
}
