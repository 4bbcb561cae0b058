// Worlds of box brushes with collision meshes in the two rooms of the brush world (hall 0..10 in
// z, cellar 10..20, a door at z = 10 for x 4..6) or outdoors, and the physics configuration with
// a dynamic template, for the body collision and explosion tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Collision/Collision.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisibleArea.h"
#include "BrushWorldFixture.h"
#include "PhysicsTestSupport.h"
#include "world/BreakableWriters.h"

namespace Vesk::test
{

class BodyCollisionTest : public BrushWorldTest
{
protected:
    void SetUp() override
    {
        BrushWorldTest::SetUp();
        InitCollisionTables();
        AddFile("box.vmf", worldfile::BoxModelFile({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}));
        // Template 0 "Static", template 1 "Dynamic" (explosion and bullet dynamics, blocks both).
        physicsconfig::Block root = NewRoot();
        physicsconfig::AddTemplate(root, "Static");
        physicsconfig::Block* dyn = physicsconfig::AddTemplate(root, "Dynamic");
        physicsconfig::SetBool(dyn, "ExplosionDynamics", true);
        physicsconfig::SetBool(dyn, "BulletDynamics", true);
        physicsconfig::SetMask(dyn, "BlockMask", "Static|Dynamic");
        physicsconfig::AddMaterial(root, "Wood");
        LoadConfig(root);
    }
    void TearDown() override
    {
        BrushWorldTest::TearDown();
        for (const char* name : m_Files)
            VFS_RemoveMemoryFile(name, 1);
        TPhysicsManager::m_Sg->ClearConfiguration();
    }
    void AddFile(const char* name, const worldfile::Bytes& bytes)
    {
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        ASSERT_TRUE(VFS_AddMemoryFile(name, block, int(bytes.size())));
        m_Files.push_back(name);
    }
    static worldfile::BrushDesc Box(uint32_t saveId, const worldfile::Vec3& at, uint32_t flags = 0)
    {
        worldfile::BrushDesc b;
        b.saveId = saveId;
        b.name = "box.vmf";
        b.position = at;
        b.flags = flags;
        return b;
    }
    void Load(const std::vector<worldfile::BrushDesc>& boxes) { ASSERT_TRUE(LoadRooms(worldfile::BrushesPayload(boxes))); }
    VisibleArea& Hall() { return m_World->m_VisAreas[0]; }
    TWorldCollisionBuffers& Buffers() { return m_World->m_CollisionBuffers; }
    bool Collected(const TWorldModel* m)
    {
        for (int32_t i = 0; i < Buffers().NumCandidates; ++i)
            if (Buffers().Candidates[i] == &m->m_QtreeData)
                return true;
        return false;
    }
    // Makes the model dynamic with the "Dynamic" template.
    static void MakeDynamic(TWorldModel& m)
    {
        m.m_TMFlags |= TMF_PHYSICS;
        m.m_PhysicsTemplate = 1;
        m.m_PhysicsMaterial = 0;
    }

    std::vector<const char*> m_Files;
};

} // namespace Vesk::test
