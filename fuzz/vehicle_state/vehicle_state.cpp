// The input is a four-wheeled vehicle's saved record. A record that is refused leaves the vehicle
// unloaded; one that is taken attaches to a vehicle world with one joint per wheel and detaches
// again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AI/tests/AI_MemoryStreams.h"
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/NodeVehicleController.h"

#include "../QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using namespace Vesk;
    using V = NodeVehicleController;
    vfuzz::QuietLog();
    V::Desc desc;
    desc.NumWheels = 4;
    for (int32_t i = 0; i < 4; ++i)
        desc.Wheels[i] = V::WheelDesc{{i % 2 ? 2.0f : -2.0f, -0.5f, i < 2 ? 3.0f : -3.0f}, 1.0f, 1.0f, i < 2};
    V v;
    if (!v.Create(desc))
        std::abort();
    kavrel::ai::test::MemoryLoad load(std::vector<uint8_t>(bytes, bytes + size));
    if (!v.Load(load))
    {
        if (v.GetFlags() != 0)
            std::abort();
        return 0;
    }
    physics::World world;
    v.AttachToWorld(world);
    if (v.GetNumJoints() != 4 || world.GetNumBodies() != 5)
        std::abort();
    v.DetachFromWorld(world);
    return 0;
}
