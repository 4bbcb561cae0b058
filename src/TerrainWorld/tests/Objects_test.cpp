// World objects by identifier: lookups, values and options, lamps, refused handles, and the node
// velocity table with the physics step's copy.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "EffectSystem/ParticleSystemStd.h"
#include "TerrainWorld/TWorldEffectData.h"
#include "TerrainWorld/TWorldLight.h"
#include "BrushWorldFixture.h"
#include "support/LogLines.h"

namespace Vesk
{
namespace
{

using namespace worldfile;

// Puts crate brushes outdoors and drives the world's object calls through handles, checking the
// outcome on the TWorldModel behind each handle as well as through the getters. LoadCrates has to
// run first in these tests, since BySaveId and Obj look up what it loaded. Later tests use a
// second fixture without crates: they give velocities to bare INodes and follow how records in
// m_PhysicsExInfo are taken, freed and copied for other threads.
class ObjectsTest : public test::BrushWorldTest
{
protected:
    // Crates outdoors; the object id of each is given, the save id counts from 1.
    void LoadCrates(const std::vector<uint32_t>& objectIds)
    {
        std::vector<BrushDesc> b;
        for (size_t i = 0; i < objectIds.size(); ++i)
        {
            // The save id is the index plus one, so it stays unique even where object ids repeat.
            // Crates stand 4 apart along z: index 2 gives save id 3 at z = 30 + 4 * 2 = 38.
            // LampsDarkenTheFlaresAndLampModelsNearThem relies on this spacing.
            b.push_back(Crate(uint32_t(i + 1), {50, 2, 30.0f + 4.0f * float(i)}));
            b.back().objectId = objectIds[i];
        }
        // ASSERT_TRUE returns from the function it stands in, so this helper must return void, and
        // a failed load ends the helper but not the test that called it.
        ASSERT_TRUE(LoadRooms(BrushesPayload(b)));
        m_World->Update(0.0f, 0.0f, 0);
    }
    WorldObject Obj(uint32_t saveId) { return m_World->GetObjectHandle(BySaveId(saveId)); }
};

TEST_F(ObjectsTest, LookupsByIdentifierAndSaveId)
{
    LoadCrates({7, 7, 9});
    EXPECT_EQ(m_World->FindObjectByID(7), Obj(1)) << "the first brush with a shared id";
    EXPECT_EQ(m_World->FindObjectByID(8), 0u);
    EXPECT_EQ(m_World->FindBySaveID(3), Obj(3));
    EXPECT_EQ(m_World->FindBySaveID(99), WorldObject(VESK_INVALID)) << "none is VESK_INVALID, not 0";

    // A run-time world model is found by its save id, never by its object id.
    auto* part = new TWorldModel();
    // The two ids differ from each other and from those of the crates, so a hit on 40 or 41 can
    // only come from the field being searched.
    part->m_SaveID = 40;
    part->m_ObjectID = 41;
    m_World->m_WorldModels.Add(part);
    EXPECT_EQ(m_World->FindBySaveID(40), m_World->GetObjectHandle(part));
    EXPECT_EQ(m_World->FindObjectByID(41), 0u);

    // Objects and nodes: the handle's node, and only world objects back.
    INode* node = m_World->ObjectToNode(Obj(2));
    EXPECT_EQ(node, BySaveId(2));
    EXPECT_EQ(m_World->NodeToObject(node), Obj(2));
    INode plain;
    EXPECT_EQ(m_World->NodeToObject(&plain), WorldObject(VESK_INVALID));
}

TEST_F(ObjectsTest, ValuesAndOptions)
{
    LoadCrates({1});
    const WorldObject o = Obj(1);
    TWorldModel* m = BySaveId(1);
    // The values all differ, so a setter writing to the wrong field would show. Some pairs have
    // unlike names: GetObjectID reads back the 12 from SetObjectOwner in place of the loaded id 1,
    // and GetObjectHitNotify reads what SetObjectMark stored.
    m_World->SetObjectOwner(o, 12);
    m_World->SetObjectTag(o, 0xABCD);
    m_World->SetObjectLightColor(o, 0xFF102030u);
    m_World->SetObjectMark(o, 3);
    EXPECT_EQ(m_World->GetObjectID(o), 12u);
    EXPECT_EQ(m_World->GetObjectTag(o), 0xABCDu);
    EXPECT_EQ(m_World->GetObjectLightColor(o), 0xFF102030u);
    EXPECT_EQ(m_World->GetObjectHitNotify(o), 3);
    EXPECT_STREQ(m_World->GetObjectModelName(o), m->GetModelName());
    EXPECT_EQ(m_World->GetSaveID(o), 1);
    EXPECT_FALSE(m_World->GetObjectStateBit(o));
    m->m_TMState |= TMS_EXPLODED;
    EXPECT_TRUE(m_World->GetObjectStateBit(o));
    EXPECT_FALSE(m_World->HasWorldAnimation(o));
    EXPECT_EQ(m_World->GetObjectAnimationTime(o), 0.0f);

    struct Case
    {
        int32_t option;
        // A pointer to member lets one loop check options whose bits live in different words of
        // the model.
        uint32_t TWorldModel::*word;
        uint32_t bit;
    };
    const Case cases[] = {{1, &TWorldModel::m_TMFlags, 0x80}, {5, &TWorldModel::m_TMState, 0x10}};
    for (const Case& c : cases)
    {
        m_World->SetObjectOption(o, c.option, 0x101); // the low byte counts
        EXPECT_EQ(m->*c.word & c.bit, c.bit);
        // 0x100 is nonzero as a whole but its low byte is 0, so it must switch the bit off;
        // testing the whole value would leave it on.
        m_World->SetObjectOption(o, c.option, 0x100);
        EXPECT_EQ(m->*c.word & c.bit, 0u);
    }
    EXPECT_TRUE(m_World->QueryObjectState(o, 3, nullptr) == false);
    // The bit is set by hand so that the false answer below cannot simply mean that the option is
    // off.
    m->m_TMState |= 0x10;
    EXPECT_FALSE(m_World->QueryObjectState(o, 5, nullptr)) << "option 5 is not read back";
    EXPECT_FALSE(m_World->QueryObjectState(o, 9, nullptr));
    m->m_TMState &= ~0x10u;

    // Option 3: removal, and false only clears the mark without placing the object again.
    m_World->SetObjectOption(o, 3, 1);
    EXPECT_TRUE(m_World->QueryObjectState(o, 3, nullptr));
    EXPECT_EQ(m->m_QtreeData.m_Tree, nullptr);
    m_World->SetObjectOption(o, 3, 0);
    EXPECT_FALSE(m_World->QueryObjectState(o, 3, nullptr));
    EXPECT_EQ(m->m_QtreeData.m_Tree, nullptr);

    // The object's velocities are its node's.
    Vector3 v;
    // The two velocities use different axes, so a mix-up between them would read back as 0.
    m_World->SetObjectVelocity(o, Vector3(0, 0, 2));
    m_World->SetObjectExtraVelocity(o, Vector3(0, 3, 0));
    m_World->GetObjectVelocity(o, &v);
    EXPECT_EQ(v.z, 2.0f);
    m_World->GetObjectExtraVelocity(o, &v);
    EXPECT_EQ(v.y, 3.0f);
    m_World->GetNodeLinearVelocity(m, v);
    EXPECT_EQ(v.z, 2.0f);

    Box3 box;
    // The last argument picks the space: with 1 the crate at x = 50 with half width 0.5 gives 50 -
    // 0.5 = 49.5, with 0 the box stays around the origin.
    m_World->GetObjectBox(o, box, 1);
    EXPECT_FLOAT_EQ(box.min.x, 49.5f);
    m_World->GetObjectBox(o, box, 0);
    EXPECT_FLOAT_EQ(box.min.x, -0.5f) << "the model's own box";
}

TEST_F(ObjectsTest, StaleAndForgedHandlesAreRefused)
{
    LoadCrates({1});
    const WorldObject o = Obj(1);
    test::LogLines log;
    const WorldObject forged = o ^ 0x00100000u; // another generation
    m_World->SetObjectTag(forged, 5);
    // Read through the good handle, this shows that the refused write did not reach the object
    // sharing the handle's other bits.
    EXPECT_EQ(m_World->GetObjectTag(o), 0u);
    // The logged name is SetObjectUserValue although the call was SetObjectTag. The match stops
    // before the handle's digits, so it holds for any handle value.
    EXPECT_TRUE(log.Contains("WARNING: TerrainWorld::SetObjectUserValue() -> no object <0x"));
    EXPECT_EQ(m_World->GetObjectID(0), 0u);
    EXPECT_EQ(m_World->GetSaveID(VESK_INVALID), -1);
    EXPECT_EQ(m_World->ObjectToNode(uintptr_t(BySaveId(1))), nullptr) << "an address is no handle";
    // Starting from 1 shows that a refused handle still gets its output written, as zero, and not
    // left as it was.
    Vector3 v(1, 1, 1);
    m_World->GetObjectVelocity(forged, &v);
    EXPECT_EQ(v.x, 0.0f);
}

TEST_F(ObjectsTest, LampsSwitchTheirLightsOnce)
{
    LoadCrates({1});
    const WorldObject o = Obj(1);
    TWorldLight light;
    light.m_Flags = TWorldLight::F_ENABLED;
    // The count has to agree with the enabled flag at the start. It then runs 1, 1, 0, 0, 1 over
    // the calls below; a repeated call that counted again would give 2 or -1.
    light.m_SwitchCount = 1;
    TWorldLightSwitch sw;
    sw.Lights[0] = &light;
    // The model only points at the switch, and both switch and light are locals. The pointer must
    // be cleared before the test ends, or teardown would find the model pointing at a dead object.
    BySaveId(1)->m_LightSwitch = &sw;

    EXPECT_TRUE(m_World->QueryObjectState(o, 2, nullptr));
    m_World->SetObjectOption(o, 2, 1); // already on: nothing
    EXPECT_EQ(light.m_SwitchCount, 1);
    m_World->SetObjectOption(o, 2, 0);
    EXPECT_FALSE(m_World->QueryObjectState(o, 2, nullptr));
    EXPECT_EQ(light.m_Flags & TWorldLight::F_ENABLED, 0u);
    EXPECT_EQ(light.m_SwitchCount, 0);
    m_World->SetObjectOption(o, 2, 0); // already off: the count stays
    EXPECT_EQ(light.m_SwitchCount, 0);
    m_World->SetObjectOption(o, 2, 1);
    EXPECT_EQ(light.m_Flags & TWorldLight::F_ENABLED, TWorldLight::F_ENABLED);
    EXPECT_EQ(light.m_SwitchCount, 1);
    uint32_t word = 0;
    EXPECT_TRUE(m_World->QueryObjectState(o, 4, &word));
    // The address of the switch's own member comes back, not a copy, so it is good only as long as
    // the switch lives.
    EXPECT_EQ(m_World->GetObjectSwitchData(o), &sw.Vector);
    BySaveId(1)->m_LightSwitch = nullptr;
    EXPECT_FALSE(m_World->QueryObjectState(o, 4, &word));
}

TEST_F(ObjectsTest, LampsDarkenTheFlaresAndLampModelsNearThem)
{
    LoadCrates({1, 2, 3}); // at z = 30, 34 and 38 outdoors; the flare's emitter is set up beforehand
    auto* emitter = new FlareParticleEmitter();
    ASSERT_TRUE(emitter->m_OwnMaterial.SetFileName("textures\\flare.dds", false));
    m_World->m_FlareEmitters.AddTail(emitter);
    TWorldLightSwitch sw;
    sw.Radius = 5.0f;
    BySaveId(1)->m_LightSwitch = &sw;
    // Distances count from crate 1 at (50, 2, 30): this flare is about 1.4 away, inside the radius
    // of 5, and the next one is 30 away.
    const WorldHandle nearFlare = m_World->CreateFlare("textures\\flare.dds", Vector3(51, 2, 31), 0xFFFFFFFFu, 0.5f, 0, 0);
    const WorldHandle farFlare = m_World->CreateFlare("textures\\flare.dds", Vector3(50, 2, 60), 0xFFFFFFFFu, 0.5f, 0, 0);
    ASSERT_NE(m_World->GetFlare(nearFlare), nullptr);
    for (uint32_t id : {2u, 3u})
    {
        BySaveId(id)->m_TMState |= 0x22000u; // a lamp model shown by option 1
        BySaveId(id)->m_TMFlags |= 0x80u;
    }

    m_World->SetObjectOption(Obj(1), 2, 0);
    EXPECT_NE(m_World->GetFlare(nearFlare)->Flags & TWorldFlareData::FLARE_OFF, 0u);
    EXPECT_EQ(m_World->GetFlare(farFlare)->Flags & TWorldFlareData::FLARE_OFF, 0u);
    EXPECT_EQ(BySaveId(2)->m_TMFlags & 0x80u, 0u) << "4 units away: within the radius of 5";
    EXPECT_EQ(BySaveId(3)->m_TMFlags & 0x80u, 0x80u) << "8 units away";

    // Set by hand as if the flare had been seen, so that switching the lamp on has something to
    // reset.
    m_World->GetFlare(nearFlare)->Flags |= TWorldFlareData::FLARE_TESTED_VISIBLE;
    m_World->GetFlare(nearFlare)->Visibility = 1.0f;
    m_World->SetObjectOption(Obj(1), 2, 1);
    EXPECT_EQ(m_World->GetFlare(nearFlare)->Flags & (TWorldFlareData::FLARE_OFF | TWorldFlareData::FLARE_TESTED_VISIBLE), 0u);
    EXPECT_EQ(m_World->GetFlare(nearFlare)->Visibility, 0.0f) << "no test pending: seen afresh";
    EXPECT_EQ(BySaveId(2)->m_TMFlags & 0x80u, 0x80u);
    BySaveId(1)->m_LightSwitch = nullptr;
}

// ---- Node velocities -------------------------------------------------------------------------

class VelocityTest : public test::WorldFileTest
{
protected:
    void SetUp() override
    {
        test::WorldFileTest::SetUp();
        m_World->Update(0.0f, 0.0f, 0);
    }
};

TEST_F(VelocityTest, RecordsAreTakenAndFreedByLength)
{
    INode n;
    m_World->SetNodeLinearVelocity(&n, Vector3(0.02f, 0, 0)); // squared 0.0004
    EXPECT_EQ(n.m_ForceSlot, 0xFF) << "too short to keep";
    EXPECT_EQ(m_World->m_NumPhysicsExInfo, 0);

    // The length 0.05 is enough to take record 0 but lies below the 0.1 needed to keep it, so the
    // node ends without a slot while the mark has moved to 1.
    m_World->SetNodeAngularVelocity(&n, Vector3(0, 0.05f, 0)); // squared 0.0025: taken, never used
    EXPECT_EQ(n.m_ForceSlot, 0xFF);
    EXPECT_EQ(m_World->m_NumPhysicsExInfo, 1) << "the high-water mark only grows";
    m_World->SetNodeLinearVelocity(&n, Vector3(0.5f, 0, 0));
    // Slot 1, not the freed 0: new records come from the high-water mark while it is below the
    // table's end.
    ASSERT_EQ(n.m_ForceSlot, 1);
    const TerrainWorld::PhysicsExInfo& r = m_World->m_PhysicsExInfo[1];
    EXPECT_EQ(r.Used, 1u);
    EXPECT_EQ(r.Angular.y, 0.0f);

    m_World->SetNodeAngularVelocity(&n, Vector3(0, 0.2f, 0));
    m_World->SetNodeLinearVelocity(&n, Vector3(0, 0, 0));
    EXPECT_EQ(n.m_ForceSlot, 1) << "the angular velocity of 0.2 keeps the record";
    m_World->SetNodeAngularVelocity(&n, Vector3(0, 0.09f, 0));
    EXPECT_EQ(n.m_ForceSlot, 0xFF) << "both below 0.1: free";
    EXPECT_EQ(r.Used, 0u);
    Vector3 out(9, 9, 9);
    m_World->GetNodeAngularVelocity(&n, out);
    EXPECT_EQ(out.y, 0.0f);
}

TEST_F(VelocityTest, AFullTableReusesFreedRecords)
{
    // One node more than the table's 64 records; in the loop node i takes record i.
    std::vector<INode> nodes(65);
    for (int32_t i = 0; i < 64; ++i)
        m_World->SetNodeLinearVelocity(&nodes[size_t(i)], Vector3(1, 0, 0));
    EXPECT_EQ(m_World->m_NumPhysicsExInfo, 64);
    m_World->SetNodeLinearVelocity(&nodes[63], Vector3(0, 0, 0));
    m_World->SetNodeLinearVelocity(&nodes[64], Vector3(2, 0, 0));
    EXPECT_EQ(nodes[64].m_ForceSlot, 63);
    EXPECT_EQ(m_World->m_NumPhysicsExInfo, 64) << "the high-water mark stays";

    // With the mark at its limit, a new velocity takes whichever record is free: node 63 lost
    // record 63 to node 64 and now gets 10. That fills the table again, so the node after it finds
    // none.
    m_World->SetNodeLinearVelocity(&nodes[10], Vector3(0, 0, 0));
    m_World->SetNodeLinearVelocity(&nodes[63], Vector3(3, 0, 0));
    EXPECT_EQ(nodes[63].m_ForceSlot, 10);
    test::LogLines log;
    INode late;
    m_World->SetNodeLinearVelocity(&late, Vector3(1, 0, 0));
    EXPECT_EQ(late.m_ForceSlot, 0xFF);
    EXPECT_TRUE(log.Contains("node->m_PhysicsExInfoIndex != 0xFF"));
}

TEST_F(VelocityTest, ThePhysicsThreadReadsTheHandOffCopy)
{
    INode n;
    m_World->SetNodeLinearVelocity(&n, Vector3(1, 2, 3));
    // The calling thread decides which table is read, so each read runs on a new thread. Joining
    // before the return keeps it from overlapping the main thread's writes, and the starting 9s
    // show that a 0 was really written.
    auto readOnOtherThread = [&] {
        Vector3 v(9, 9, 9);
        std::thread t([&] { m_World->GetNodeLinearVelocity(&n, v); });
        t.join();
        return v;
    };
    EXPECT_EQ(readOnOtherThread().z, 0.0f) << "nothing handed off yet";
    // This update makes the hand-off: other threads read z = 3 from here on, even after the table
    // itself holds 6.
    m_World->Update(0.1f, 0.1f, 1);
    EXPECT_EQ(readOnOtherThread().z, 3.0f);
    m_World->SetNodeLinearVelocity(&n, Vector3(4, 5, 6));
    EXPECT_EQ(readOnOtherThread().z, 3.0f) << "the copy holds until the next hand-off";
    Vector3 v;
    m_World->GetNodeLinearVelocity(&n, v);
    EXPECT_EQ(v.z, 6.0f) << "the main thread reads the table itself";
}

} // namespace
} // namespace Vesk
