// Any bytes as the animation configurator's saved record of lent level objects, loaded in a world
// of three objects; what loads is saved again and loaded back to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AI/npc/AI_AnimationConfigurator.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/BufString.h"
#include "Core/GlobalObject.h"
#include "World/INode.h"
#include "World/SimpleWorld.h"

#include "../QuietLog.h"

namespace
{
using namespace Vesk;
using namespace Vesk::kavrel::ai;

class ObjectNode : public INode
{
public:
    ObjectNode() { m_ClassID = 2; }
};

// An object's handle is its array index plus one, so handle 2 is m_Nodes[1] and 0 stays free to
// mean no object. All the lookups must keep to this mapping: an id written by a save has to lead
// back to the same handle, and that handle to the same node.
class ThreeObjects : public SimpleWorld
{
public:
    WorldObject FindObjectByID(uint32_t id) override
    {
        for (uint32_t i = 0; i < 3; ++i)
            if (id == Id(i))
                return WorldObject(i + 1);
        return 0;
    }
    uint32_t GetObjectID(WorldObject object) override
    {
        return object >= 1 && object <= 3 ? Id(uint32_t(object - 1)) : 0;
    }
    INode* ObjectToNode(WorldObject object) override
    {
        return object >= 1 && object <= 3 ? &m_Nodes[object - 1] : nullptr;
    }
    WorldObject NodeToObject(INode* node) override
    {
        for (uint32_t i = 0; i < 3; ++i)
            if (node == &m_Nodes[i])
                return WorldObject(i + 1);
        // A node from outside the array gives VESK_INVALID_PTR here, whereas an unknown id gives 0
        // in FindObjectByID.
        return VESK_INVALID_PTR;
    }
    static uint32_t Id(uint32_t i) { return StringToFourCC(i == 0 ? "CUP1" : i == 1 ? "BOX2" : "CHR3"); }

private:
    ObjectNode m_Nodes[3];
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    static const bool started = []
    {
        GlobalObjectManager::Build();
        return true;
    }();
    (void)started;
    if (size > 65536)
        return 0;
    // Both configurators share this one world, so equal entries hold equal node addresses and the
    // check at the end can compare pointers.
    static ThreeObjects world;
    AnimationConfigurator config(nullptr);
    config.SetWorldForTests(&world);
    test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    if (!config.Load(&load))
        return 0;
    test::MemorySave save;
    if (!config.Save(&save))
        std::abort();
    AnimationConfigurator again(nullptr);
    again.SetWorldForTests(&world);
    test::MemoryLoad back(save.bytes);
    // The counts have to agree before the loop below, which indexes both configurators by the
    // first one's count.
    if (!again.Load(&back) || again.GetNumConnectedLevelObjects() != config.GetNumConnectedLevelObjects())
        std::abort();
    for (uint32_t i = 0; i < config.GetNumConnectedLevelObjects(); ++i)
        if (again.GetConnectedLevelObjectAt(i)->pNode != config.GetConnectedLevelObjectAt(i)->pNode)
            std::abort();
    return 0;
}
