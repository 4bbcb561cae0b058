// Worlds read from files with the quad tree, two rooms joined by a door and the brushes a test
// gives, and a small crate model for the brushes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "Core/LoadBuffer.h"
#include "MeshSystem/VmfModelRef.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/VisibleArea.h"
#include "World/VmfNode.h"
#include "WorldFileTestSupport.h"
#include "mesh/ModelWriters.h"
#include "world/BrushWriters.h"
#include "TerrainWorld/tests/SlabModel.h"
#include "world/SmallLevelWriters.h"
#include "world/VisAreaWriters.h"

namespace Vesk::test
{

using namespace worldfile;

class BrushWorldTest : public WorldFileTest
{
protected:
    void SetUp() override
    {
        WorldFileTest::SetUp();
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        const Bytes bytes = CrateModelFile();
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        ASSERT_TRUE(VFS_AddMemoryFile("crate.vmf", block, int(bytes.size())));
    }
    void TearDown() override
    {
        WorldFileTest::TearDown();
        VmfModelRef::ReleaseAll();
        VFS_RemoveMemoryFile("crate.vmf", 1);
    }

    static BrushDesc Crate(uint32_t saveId, const Vec3& at)
    {
        BrushDesc b;
        b.saveId = saveId;
        b.name = "crate.vmf";
        b.position = at;
        return b;
    }
    static int32_t CountBrushes(const VisibleArea& a)
    {
        int32_t n = 0;
        for (ListStruct* l = a.m_Lists[VisibleArea::LIST_BRUSHES].BeginIt; l != nullptr; l = l->NextIt)
            ++n;
        return n;
    }
    static bool Lists(const VisibleArea& a, const TWorldModel* m)
    {
        for (ListStruct* l = a.m_Lists[VisibleArea::LIST_BRUSHES].BeginIt; l != nullptr; l = l->NextIt)
            if (static_cast<TWorldAreaProxy*>(l)->Model == m)
                return true;
        return false;
    }
    // A model node of the crate model at the position, placed and added to the world; false when
    // the model does not load.
    bool AddCrateNode(VmfNode& node, const Vector3& at)
    {
        if (!node.LoadModel("crate.vmf", 0))
            return false;
        node.m_Position = at;
        node.UpdateLocalTransform();
        node.UpdateBox(nullptr);
        m_World->AddNode(&node, 0);
        return true;
    }
    TWorldModel* BySaveId(uint32_t id) const
    {
        for (int32_t i = 0; i < m_World->m_NumBrushes; ++i)
            if (m_World->m_Brushes[i].m_SaveID == id)
                return &m_World->m_Brushes[i];
        return nullptr;
    }
    // Properties with the quad tree, two rooms (hall 0..10 in z, cellar 10..20) joined by a door
    // portal in the plane z = 10, then the brushes.
    bool LoadRooms(const Bytes& brushes, RoomDesc hall = BoxRoomDesc("hall", {0, 0, 0}, {10, 4, 10}))
    {
        WorldComposer file;
        file.AddChunk(ChunkTag("PROP"), QuadTreeProperties());
        file.AddChunk(ChunkTag("VISA"), VisAreasPayload({hall, BoxRoomDesc("cellar", {0, 0, 10}, {10, 4, 20})}));
        file.AddChunk(ChunkTag("PRTL"), PortalsPayload({DoorPortalDesc(1, 0, 1, 4.0f, 0.0f, 6.0f, 3.0f, 10.0f)}));
        file.AddChunk(ChunkTag("BRSH"), brushes);
        return LoadWorld(file.Build());
    }
};

} // namespace Vesk::test
