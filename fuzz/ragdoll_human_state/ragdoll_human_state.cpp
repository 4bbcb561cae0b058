// The input is a human ragdoll's saved state. A state that is refused leaves the ragdoll as it
// was built; one that is taken saves back to the same bytes (with the restored flag).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AI/tests/AI_MemoryStreams.h"
#include "TerrainWorld/NodeHumanRagdollCtrl.h"

#include "../QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace Vesk;
    vfuzz::QuietLog();
    std::vector<uint8_t> input(bytes, bytes + size);
    NodeHumanRagdollCtrl ragdoll;
    kavrel::ai::test::MemoryLoad load(input);
    if (!ragdoll.Load(load))
    {
        if (ragdoll.IsLoadState() || ragdoll.GetNumInterpolated() != 0 || ragdoll.GetNumMeshes() != 0 ||
            ragdoll.GetSavedState() != nullptr)
            std::abort();
        return 0;
    }
    if (!ragdoll.IsLoadState())
        std::abort();
    kavrel::ai::test::MemorySave save;
    if (!ragdoll.Save(save) || save.bytes.size() > size)
        std::abort();
    // The flags word gains the restored bit and an unknown listener is saved as none; everything
    // up to the bodies (whose rotations the physics layer keeps unit length) comes back unchanged.
    const size_t bodies = 10 * 78 + 5 * 64;
    if (save.bytes.size() < NodeRagdollController::SAVE_SIZE + bodies)
        std::abort();
    std::vector<uint8_t> expected(input.begin(), input.begin() + long(save.bytes.size() - bodies));
    expected[92] |= NodeRagdollController::F_LOADED;
    std::memset(expected.data() + 96, 0, 4);
    if (std::memcmp(save.bytes.data(), expected.data(), expected.size()) != 0)
        std::abort();
    return 0;
}
