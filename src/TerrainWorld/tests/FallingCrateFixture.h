// Worlds of crates with rigid bodies over a floor slab of the brush world's hall, with a physics
// configuration in which dynamic bodies block and push each other and wood settles, and frames
// handed to the physics pass on the test's thread.
#pragma once

#include "TerrainWorld/TerrainWorld.h"
#include "world/WorldModelWriters.h"
#include "BodyCollisionFixture.h"

namespace Vesk::test
{

class FallingCrateTest : public BodyCollisionTest
{
protected:
    void SetUp() override
    {
        BodyCollisionTest::SetUp();
        physicsconfig::Block root = NewRoot();
        physicsconfig::AddTemplate(root, "Static");
        physicsconfig::Block* dyn = physicsconfig::AddTemplate(root, "Dynamic");
        physicsconfig::SetMask(dyn, "BlockMask", "Static|Dynamic");
        physicsconfig::SetMask(dyn, "PushMask", "Dynamic");
        // A fifth of a contact's depth corrected per step; bounces off fast impacts only.
        physicsconfig::Block* wood = physicsconfig::AddMaterial(root, "Wood");
        physicsconfig::SetFloat(wood, "SoftErp", 0.2f);
        physicsconfig::SetFloat(wood, "Bounce", 0.1f);
        physicsconfig::SetFloat(wood, "BounceVelocity", 5.0f);
        LoadConfig(root);
    }
    // A unit crate of the "Dynamic" template; init flag 0x8 wakes it at load, 0x4 keeps its body
    // however long it sleeps.
    static worldfile::BrushDesc Crate(uint32_t saveId, const worldfile::Vec3& at, uint32_t initFlags = 0x8)
    {
        worldfile::BrushDesc b = Box(saveId, at);
        b.hasPhysics = true;
        b.physics.a = 0;
        b.physics.templateIndex = 1;
        worldfile::BodyInitDesc init;
        init.flags = initFlags;
        b.physics.data = worldfile::BodyInitBytes(init);
        return b;
    }
    // A floor slab across the hall, its top at y = 1 (save id 1).
    static worldfile::BrushDesc Floor()
    {
        worldfile::BrushDesc b = Box(1, {5, 0.5f, 5});
        b.scale = {9, 1, 9};
        return b;
    }
    // One hand-off with the frame time, then the pass it prepared.
    void Frame(float dt)
    {
        m_World->m_PhysicsFrameTime = dt;
        m_World->SyncPhysics();
        m_World->ProcessPhysics();
    }
};

} // namespace Vesk::test
