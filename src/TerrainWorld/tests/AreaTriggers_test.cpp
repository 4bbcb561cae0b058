// Area triggers in a world with rooms: filed in the quad tree's plain-item channel through a node
// record, never in a room, and taken out again; each change tells the physics thread.
#include <gtest/gtest.h>

#include "TerrainWorld/tests/BrushWorldFixture.h"
#include "Visibility/QuadTree.h"
#include "World/IAreaTrigger.h"

namespace Vesk::test
{
namespace
{

// The handlers stay empty because these tests look only at where a trigger is filed, not at who
// enters it.
struct BoxTrigger : IAreaTrigger
{
    explicit BoxTrigger(const Box3& box) { SetBox(box); }
    void OnEnter(INode*) override {}
    void OnLeave(INode*) override {}
};

class AreaTriggersTest : public BrushWorldTest
{
protected:
    // Counts the items the tree gives for the box; the query is limited to the 16 places of the
    // array, so a result of 16 could mean more.
    int32_t InTree(const Box3& box)
    {
        QTreeData* found[16];
        return m_World->GetQuadTree()->GetDataInBox(box, found, 16, 4, 0);
    }
    void ClearChangeFlag() { m_World->m_Flags &= ~TWF_TRIGGERS_CHANGED; }
    bool Changed() const { return (m_World->GetFlags() & TWF_TRIGGERS_CHANGED) != 0; }
};

TEST_F(AreaTriggersTest, TriggersEnterTheTreeNotTheirRoomAndLeaveIt)
{
    ASSERT_TRUE(LoadRooms(BrushesPayload({})));
    // Lies within the hall (z 0..10), so the null room and the empty node list below show that a
    // trigger is kept out of a room it stands in.
    const Box3 inHall{Vector3(2, 0, 2), Vector3(4, 2, 4)};
    BoxTrigger trigger(inHall);
    ClearChangeFlag();
    ASSERT_TRUE(m_World->RegisterAreaTrigger(&trigger));
    EXPECT_TRUE(Changed());
    ASSERT_NE(trigger.GetWorldData(), nullptr);
    const auto* record = static_cast<const TerrainWorld::NodeData*>(trigger.GetWorldData());
    EXPECT_EQ(record->Item.m_Owner, &trigger);
    EXPECT_EQ(record->Item.m_VisBits, 0x100u);
    EXPECT_EQ(record->Item.m_Category, 0x40000000u);
    EXPECT_EQ(record->Area, nullptr);
    EXPECT_EQ(InTree(inHall), 1);
    EXPECT_EQ(m_World->m_VisAreas[0].m_Lists[VisibleArea::LIST_NODES].BeginIt, nullptr);

    // A second registration of the same trigger is refused and changes nothing.
    const size_t unused = m_World->m_NodeRecords.GetNumUnused();
    // The first registration left the flag set; without this reset the refused call would seem to
    // have changed something.
    ClearChangeFlag();
    EXPECT_FALSE(m_World->RegisterAreaTrigger(&trigger));
    EXPECT_FALSE(Changed());
    EXPECT_EQ(m_World->m_NodeRecords.GetNumUnused(), unused);

    // The flag is still clear after the refused call, so its being set next comes from this
    // removal alone. The record's item points at the trigger, a local, so it has to go before the
    // trigger does.
    m_World->RemoveAreaTrigger(&trigger);
    EXPECT_TRUE(Changed());
    EXPECT_EQ(trigger.GetWorldData(), nullptr);
    EXPECT_EQ(InTree(inHall), 0);
    EXPECT_EQ(m_World->m_NodeRecords.GetNumUnused(), unused + 1) << "the record went back";
    m_World->RemoveAreaTrigger(&trigger); // no record: refused with a report
    EXPECT_EQ(m_World->m_NodeRecords.GetNumUnused(), unused + 1);
}

TEST_F(AreaTriggersTest, ATriggerOutsideTheTreeIsRefusedButCanBeRemoved)
{
    ASSERT_TRUE(LoadRooms(BrushesPayload({})));
    BoxTrigger far(Box3{Vector3(1000, 0, 1000), Vector3(1002, 2, 1002)});
    // Refused, yet the record stays attached to the trigger, so the caller must still remove it.
    EXPECT_FALSE(m_World->RegisterAreaTrigger(&far));
    ASSERT_NE(far.GetWorldData(), nullptr);
    m_World->RemoveAreaTrigger(&far);
    EXPECT_EQ(far.GetWorldData(), nullptr);

    FreshWorld();
    BoxTrigger any(Box3{Vector3(1, 0, 1), Vector3(2, 1, 2)});
    // Unlike the refusal above, this one attaches no record, so there is nothing to remove
    // afterwards.
    EXPECT_FALSE(m_World->RegisterAreaTrigger(&any)) << "a world without its tree";
    EXPECT_EQ(any.GetWorldData(), nullptr);
}

} // namespace
} // namespace Vesk::test
