/*
 * Listens to the terrain world's messages to its level, and changes the level's projector and lamp
 * so that there is something to hear and to read back. RunDemoProjector reaches both through the
 * world, by name and by save ID, and returns flags and counts. The listener's running count serves
 * to measure what the lamp's switching caused. Nothing here registers the log with the world, so
 * that figure depends on the caller having done so first.
 */
#include "game/tests/showcase/DemoWorldMessages.h"

#include <cinttypes>

#include "Core/Log.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk::kavrel
{

namespace
{
// The hall's lamp: the brush whose switch works the hall's light.
constexpr int32_t kDemoLampSaveId = 1;
} // namespace

void DemoMessageLog::OnMessage(uint32_t message, void* sender, uint32_t value)
{
    // The code is unpacked from its top byte down, so 0x4C485357 prints as LHSW; the fifth char
    // ends the string.
    const char code[5] = {char(message >> 24), char(message >> 16), char(message >> 8), char(message), 0};
    LogPrintf("World message '%s': object <0x%" PRIXPTR ">, value %u", code, reinterpret_cast<uintptr_t>(sender),
              unsigned(value));
    ++m_Heard;
    m_Last = message;
}

DemoProjectorResult RunDemoProjector(TerrainWorld& world, DemoMessageLog& log)
{
    DemoProjectorResult result;
    const WorldHandle projector = world.FindProjector(kDemoProjectorName);
    if (projector != VESK_INVALID)
    {
        result.found = true;
        WorldProjectorParams before;
        before.Mask = WorldProjectorParams::PRJ_COLOR;
        world.GetProjectorParams(projector, &before);
        WorldProjectorParams change;
        change.Mask = WorldProjectorParams::PRJ_COLOR;
        // The old w is carried over, which is why the colour is read before it is changed.
        change.Color = {1.0f, 0.8f, 0.6f, before.Color.w};
        world.SetProjectorParams(projector, &change);
        // With the mask on blink alone, Color carries the blink's four values, not a colour. The
        // read-back below therefore also shows that this second call left the colour as it was.
        change.Mask = WorldProjectorParams::PRJ_BLINK;
        change.Color = {0.3f, 0.1f, 0.2f, 0.4f};
        world.SetProjectorParams(projector, &change);
        WorldProjectorParams after;
        after.Mask = WorldProjectorParams::PRJ_COLOR;
        world.GetProjectorParams(projector, &after);
        const ProjectorLight* p = world.m_ProjectorHandles.Get(projector);
        // An exact comparison, since the same literals were written just above; w is not compared.
        result.recoloured = after.Color.x == 1.0f && after.Color.y == 0.8f && after.Color.z == 0.6f;
        result.blinking = p != nullptr && p->m_Blink != nullptr;
        LogPrintf("Projector <%s>: colour %.2f %.2f %.2f -> %.2f %.2f %.2f, %s", kDemoProjectorName,
                  double(before.Color.x), double(before.Color.y), double(before.Color.z), double(after.Color.x),
                  double(after.Color.y), double(after.Color.z), result.blinking ? "blinking" : "steady");
        if (p != nullptr)
        {
            ProjectorLight& lit = *world.m_ProjectorHandles.Get(projector);
            // The receivers are built before their number is read, so the logged counts belong to
            // the projector as it now stands.
            world.BuildProjectorReceivers(lit);
            INode* nodes[16];
            result.litModels = int32_t(lit.m_Recievers.size());
            LogPrintf("Projector <%s>: lights %d world models, %d landscape patches and %d nodes, shines into %d "
                      "more rooms",
                      kDemoProjectorName, result.litModels, lit.m_NumLandPatches,
                      world.CollectProjectorNodes(lit, nodes, 16), lit.m_NumExVisAreas);
        }
    }
    else
        LogPrintf("Demo: no projector <%s> in this level", kDemoProjectorName);

    const WorldObject lamp = world.FindBySaveID(kDemoLampSaveId);
    if (lamp != WorldObject(VESK_INVALID) && world.QueryObjectState(lamp, 4, nullptr))
    {
        // Messages heard before the switching are left out: only those that arrive by the time the
        // three calls return are counted.
        const int32_t heard = log.Heard();
        // On (when it was not), off, on again: the hall's light goes out and comes back.
        for (int32_t state : {1, 0, 1})
            world.SetObjectOption(lamp, 2, state);
        result.lampMessages = log.Heard() - heard;
    }
    return result;
}

} // namespace Vesk::kavrel
