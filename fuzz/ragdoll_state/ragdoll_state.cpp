// The input is a ragdoll's saved record. A record that is taken must have been whole and must
// save back to the same bytes, the loaded flag set; a record that is refused leaves the ragdoll as
// it was built.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AI/tests/AI_MemoryStreams.h"
#include "TerrainWorld/tests/PlainRagdoll.h"

#include "../QuietLog.h"

namespace
{

using namespace Vesk;

using test::PlainRagdoll;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    vfuzz::QuietLog();
    std::vector<uint8_t> input(bytes, bytes + size);
    PlainRagdoll ragdoll;
    Vesk::kavrel::ai::test::MemoryLoad load(input);
    if (!ragdoll.Load(load))
    {
        if (size >= NodeRagdollController::SAVE_SIZE || ragdoll.GetFlags() != 0 || ragdoll.GetCollisionListener())
            std::abort();
        return 0;
    }
    if (size < NodeRagdollController::SAVE_SIZE || !ragdoll.IsLoadState())
        std::abort();
    Vesk::kavrel::ai::test::MemorySave save;
    if (!ragdoll.Save(save) || save.bytes.size() != NodeRagdollController::SAVE_SIZE)
        std::abort();
    // The flags word gains the loaded bit; the listener of an unknown id is saved as none.
    input[92] |= NodeRagdollController::F_LOADED;
    std::memset(input.data() + 96, 0, 4);
    if (std::memcmp(save.bytes.data(), input.data(), NodeRagdollController::SAVE_SIZE) != 0)
        std::abort();
    return 0;
}
