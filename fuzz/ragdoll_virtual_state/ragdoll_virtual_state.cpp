// The input is a virtual ragdoll's saved state. A state that is refused leaves the whole controller
// as it was built (it saves the same bytes as before); one that is taken saves back without failing,
// its timing and matrices exactly as read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AI/tests/AI_MemoryStreams.h"
#include "TerrainWorld/NodeVirtualRagdollController.h"

#include "../QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace Vesk;
    vfuzz::QuietLog();
    std::vector<uint8_t> input(bytes, bytes + size);
    NodeVirtualRagdollController ragdoll;
    kavrel::ai::test::MemorySave before;
    if (!ragdoll.Save(before))
        std::abort();
    kavrel::ai::test::MemoryLoad load(input);
    if (!ragdoll.Load(load))
    {
        kavrel::ai::test::MemorySave after;
        if (!ragdoll.Save(after) || after.bytes != before.bytes)
            std::abort();
        const VirtualRagdollTiming& t = ragdoll.GetTiming();
        if (t.Elapsed != 0.0f || t.BlendTime != 0.0f ||
            ragdoll.GetVirtualFlags() != uint32_t(NodeVirtualRagdollController::VF_NOT_BLENDING) ||
            ragdoll.GetNumBoneRecords() != 0)
            std::abort();
        return 0;
    }
    // A controller without bones keeps none of the saved bones.
    if (ragdoll.GetNumBoneRecords() != 0)
        std::abort();
    kavrel::ai::test::MemorySave save;
    if (!ragdoll.Save(save))
        std::abort();
    // The tail (timing, base and set-up matrices, flags) comes back byte for byte.
    constexpr size_t kTail = 9 * 4 + 64 + 64 + 4;
    if (save.bytes.size() < kTail || size < kTail)
        std::abort();
    if (std::memcmp(save.bytes.data() + save.bytes.size() - kTail, input.data() + load.Position() - kTail,
                    kTail) != 0)
        std::abort();
    return 0;
}
