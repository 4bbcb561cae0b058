// The input is a std physics controller's save record. A record that is taken was whole and saves
// back as 404 bytes; one that is refused leaves the controller as it was built.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AI/tests/AI_MemoryStreams.h"
#include "World/NodePhysicsController.h"

#include "../QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace Vesk;
    vfuzz::QuietLog();
    NodePhysicsController c;
    kavrel::ai::test::MemoryLoad load(std::vector<uint8_t>(bytes, bytes + size));
    if (!c.Load(load))
    {
        if (c.m_Flags != 0x207u || c.GetCylinder().Radius != 4.0f)
            std::abort();
        return 0;
    }
    if (size < NodePhysicsController::SAVE_SIZE)
        std::abort();
    kavrel::ai::test::MemorySave save;
    if (!c.Save(save) || save.bytes.size() != NodePhysicsController::SAVE_SIZE)
        std::abort();
    return 0;
}
