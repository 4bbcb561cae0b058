// Body hiding places: templates from "Scripts\BodyHide.veskvs" (by id or by the model's name), the
// tests of where the character stands and faces, the actor's place, the body taken in, and the
// saved record whose body is found once every object has been read.
#include "AI/tests/AI_MemoryStreams.h"
#include "Audio/tests/AudioTestSupport.h"
#include "Client/characters/BaseBodyHide.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/hud/Hud.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/VScriptSave.h"
#include "World/SimpleWorld.h"

#include "objects/BodyHideWriters.h"
#include "support/LogLines.h"
#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace Vesk::kavrel
{
namespace
{

void WriteFuzzSeed(const char* target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    Vesk::test::WriteFuzzSeed(target, name, bytes);
}

// World objects of fixed model names and matrices.
class ObjectWorld : public SimpleWorld
{
public:
    struct Object
    {
        const char* model = nullptr;
        Matrix4 matrix = Matrix4::IDENTITY;
        uint32_t id = 0;
        VmfNode node;
        float frame = -1.0f;
    };
    ObjectWorld()
    {
        const char* models[3] = {"models\\props\\Crate.vmf", "models\\props\\locker.vmf",
                                 "models\\props\\barrel.vmf"};
        for (int i = 0; i < 3; ++i)
        {
            objects[i].model = models[i];
            objects[i].id = 0x43525431u + uint32_t(i);
        }
    }
    Object objects[3];
    static WorldObject Handle(int i) { return WorldObject(i + 1); }
    Object* Of(WorldObject o) { return o >= 1 && o <= 3 ? &objects[o - 1] : nullptr; }
    const char* GetObjectModelName(WorldObject o) override { return Of(o) ? Of(o)->model : nullptr; }
    void GetObjectMatrix(WorldObject o, Matrix4& out) override
    {
        if (Of(o))
            out = Of(o)->matrix;
    }
    uint32_t GetObjectID(WorldObject o) override { return Of(o) ? Of(o)->id : 0; }
    int32_t GetSaveID(WorldObject o) override { return Of(o) ? int32_t(o) + 100 : -1; }
    INode* ObjectToNode(WorldObject o) override { return Of(o) ? &Of(o)->node : nullptr; }
    void SetObjectAnimFrame(WorldObject o, float time, uint16_t*, uint16_t*) override
    {
        if (Of(o))
            Of(o)->frame = time;
    }
    // The last request to play an object's animation; refused for unknown objects.
    bool SetObjectExtra(WorldObject o, const float values[8]) override
    {
        if (!Of(o))
            return false;
        played = o;
        std::copy(values, values + 8, play);
        return true;
    }
    WorldObject played = 0;
    float play[8] = {};
};

// A writer that numbers each object it sees, as the save game's writer does.
using ai::test::SerialSave;
class BodyHides : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Files = std::make_unique<test::AudioFiles>(std::string("bodyhide_") + info->name());
        m_OwnsLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnsLoadBuffer)
            LoadBuffer::Initialize(1u << 20);
    }
    void TearDown() override
    {
        BaseBodyHide::ReleaseTemplates();
        if (m_OwnsLoadBuffer)
            LoadBuffer::Dispose();
        m_Files.reset();
    }
    bool LoadFile(const std::vector<uint8_t>& bytes, const char* name)
    {
        WriteFuzzSeed("bodyhide_templates", name, bytes);
        m_Files->Write(std::string(name) + ".veskvs", bytes);
        return BaseBodyHide::LoadTemplates((std::string(name) + ".veskvs").c_str());
    }
    // The crate as the demo writes it, a locker found by its id, and a bare barrel.
    bool LoadThree()
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        // The demo's crate, sized here for a figure ten units tall: the cases below measure
        // against a test box of 12 and a distance of 6.
        objwriters::BodyHideDesc crate = objwriters::DemoCrateBodyHide();
        crate.center[1] = 6.0f;
        crate.testBox[0] = crate.testBox[1] = crate.testBox[2] = 12.0f;
        crate.testDist = 6.0f;
        crate.hasActorPos = false;
        objwriters::AddBodyHideBlock(root, crate);
        objwriters::BodyHideDesc locker;
        locker.name = "Cupboard";
        locker.templateId = "LOCK";
        locker.testDist = 3.0f;
        // A name longer than the 23 characters kept; a stand point off every axis.
        locker.eventName = "HideBodyLockerWithAVeryLongName";
        locker.hasActorPos = true;
        locker.actorPos[0] = 1.0f, locker.actorPos[1] = 2.0f, locker.actorPos[2] = -3.0f;
        objwriters::AddBodyHideBlock(root, locker);
        root.NewBlock("BodyHide", "barrel");
        root.NewBlock("Other", "crate");
        return LoadFile(objwriters::VScriptImage(root), "three");
    }

    std::unique_ptr<test::AudioFiles> m_Files;
    bool m_OwnsLoadBuffer = false;
    ObjectWorld m_World;
};

TEST_F(BodyHides, TemplatesAreFoundByIdOrByTheModelsName)
{
    ASSERT_TRUE(LoadThree());
    EXPECT_EQ(BaseBodyHide::GetNumTemplates(), 3);
    const BodyHideTemplate* crate = BaseBodyHide::GetTemplateAt(0);
    ASSERT_NE(crate, nullptr);
    EXPECT_STREQ(crate->GetName(), "crate");
    EXPECT_STREQ(crate->EventName, "HideBody");
    EXPECT_FLOAT_EQ(crate->TestDist, 36.0f); // kept squared
    // Defaults of a block without keys.
    const BodyHideTemplate* barrel = BaseBodyHide::GetTemplateAt(2);
    EXPECT_FLOAT_EQ(barrel->ActorPos.z, -5.5f);
    EXPECT_FLOAT_EQ(barrel->Plane.z, 1.0f);
    EXPECT_FLOAT_EQ(barrel->TestBox.y, 1.0f);
    EXPECT_EQ(barrel->PlaceBodySound, -1);
    EXPECT_EQ(barrel->EventName[0], '\0');

    struct Case
    {
        uint32_t id;
        const char* model;
        const char* expect; // null: none
    } cases[] = {
        {0, "models\\props\\CRATE.vmf", "crate"},
        {0, "crate", "crate"},
        {StringToFourCC("LOCK"), "models\\props\\crate.vmf", "Cupboard"},
        {StringToFourCC("NONE"), "models/props/barrel.vmf", "barrel"}, // an unknown id: by name
        {0, "models\\props\\crates.vmf", nullptr},
    };
    for (const Case& c : cases)
    {
        const BodyHideTemplate* t = BaseBodyHide::FindTemplate(c.id, c.model);
        if (c.expect == nullptr)
        {
            EXPECT_EQ(t, nullptr) << c.model;
            continue;
        }
        ASSERT_NE(t, nullptr) << c.model;
        EXPECT_STREQ(t->GetName(), c.expect) << c.model;
    }
}

TEST_F(BodyHides, FilesWithoutPlacesAreRefused)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewBlock("Crate", "crate");
    EXPECT_FALSE(LoadFile(objwriters::VScriptImage(root), "none"));
    EXPECT_FALSE(BaseBodyHide::LoadTemplates("Scripts\\NoSuchFile.veskvs"));
    EXPECT_EQ(BaseBodyHide::GetNumTemplates(), 0);
    // Without templates every place is refused with the warning.
    BaseBodyHide place;
    test::LogLines log;
    EXPECT_FALSE(place.InitFromWorldObject(nullptr, &m_World, ObjectWorld::Handle(0), 0));
    EXPECT_TRUE(
        log.Contains("WARNING: Failed to find template for bodyhide object <models\\props\\Crate.vmf>.."));
    EXPECT_FALSE(place.InitFromWorldObject(nullptr, &m_World, WorldObject(9), 0));
    EXPECT_FALSE(place.InitFromWorldObject(nullptr, nullptr, ObjectWorld::Handle(0), 0));
}

TEST_F(BodyHides, WhereTheCharacterMayStand)
{
    ASSERT_TRUE(LoadThree());
    // The crate turned a quarter about the vertical axis and moved to (100, 0, 50): its forward
    // axis (the plane normal) points along world x.
    Matrix4& m = m_World.objects[0].matrix;
    m = Matrix4::IDENTITY;
    m.m[0][0] = 0.0f, m.m[0][2] = -1.0f; // side
    m.m[2][0] = 1.0f, m.m[2][2] = 0.0f;  // forward
    m.m[3][0] = 100.0f, m.m[3][2] = 50.0f;
    BaseBodyHide place;
    ASSERT_TRUE(place.InitFromWorldObject(nullptr, &m_World, ObjectWorld::Handle(0), 0));
    EXPECT_EQ(place.m_UniqueID, 0x43525431u);
    EXPECT_EQ(place.GetWorldObjectSaveId(), 101);
    EXPECT_EQ(place.GetPlaceNode().m_TypeMask, BaseBodyHide::kNodeTypeMask);
    EXPECT_FLOAT_EQ(place.GetPlane().x, 1.0f);
    EXPECT_FLOAT_EQ(place.GetPlane().w, -100.0f);

    // Where the actor stands: the default -5.5 along forward is subtracted, so 5.5 in front.
    Vector3 at, dir;
    const BodyHideTemplate* barrel = BaseBodyHide::GetTemplateAt(2);
    BaseBodyHide plain;
    m_World.objects[2].matrix = m;
    ASSERT_TRUE(plain.InitFromWorldObject(nullptr, &m_World, ObjectWorld::Handle(2), 0));
    EXPECT_EQ(plain.GetHideTemplate(), barrel);
    plain.GetActorPlace(at, dir);
    EXPECT_FLOAT_EQ(at.x, 105.5f);
    EXPECT_FLOAT_EQ(at.z, 50.0f);
    EXPECT_FLOAT_EQ(dir.x, 1.0f);

    // A character in front (x > 100), within 6 of the centre, at the floor, facing no more than a
    // little away from the normal. Its forward axis is its node's third row.
    BaseCombatActor actor;
    auto place_actor = [&](float x, float z, float y, float faceX, float faceZ)
    {
        VmfNode& n = actor.GetModelNode();
        n.m_Position = Vector3(x, y, z);
        n.m_LocalMatrix = Matrix4::IDENTITY;
        n.m_LocalMatrix.m[2][0] = faceX, n.m_LocalMatrix.m[2][1] = 0.0f, n.m_LocalMatrix.m[2][2] = faceZ;
        return place.CanHideBodyFrom(&actor);
    };
    const float box0 = place.GetPlaceNode().m_WorldBox.min.y;
    struct Case
    {
        float x, z, y, fx, fz;
        bool ok;
    } cases[] = {
        {104.0f, 50.0f, box0, 1.0f, 0.0f, true},
        {106.0f, 50.0f, box0, 1.0f, 0.0f, true},          // exactly 6
        {106.01f, 50.0f, box0, 1.0f, 0.0f, false},        // past 6
        {99.0f, 50.0f, box0, 1.0f, 0.0f, false},          // behind the plane
        {104.0f, 50.0f, box0, -0.2f, 0.98f, true},        // facing -0.2: still allowed
        {104.0f, 50.0f, box0, -0.21f, 0.977f, false},     // facing further away
        {104.0f, 50.0f, box0 + 12.1f, 1.0f, 0.0f, false}, // too high above the box
    };
    for (const Case& c : cases)
        EXPECT_EQ(place_actor(c.x, c.z, c.y, c.fx, c.fz), c.ok) << c.x << " " << c.fx << " " << c.y;

    // An occupied place takes nobody.
    place_actor(104.0f, 50.0f, box0, 1.0f, 0.0f);
    place.SetInUse(true);
    EXPECT_FALSE(place.CanHideBodyFrom(&actor));
    EXPECT_TRUE(place.IsOccupied());
    place.SetInUse(false);
    EXPECT_FALSE(place.IsOccupied());
}

TEST_F(BodyHides, TheLockerWithinThreeUnits)
{
    ASSERT_TRUE(LoadThree());
    BaseBodyHide place;
    ASSERT_TRUE(place.InitFromWorldObject(nullptr, &m_World, ObjectWorld::Handle(1), StringToFourCC("LOCK")));
    EXPECT_STREQ(place.GetEventName(), "HideBodyLockerWithAVery") << "23 characters kept";
    BaseCombatActor actor;
    const float floor = place.GetPlaceNode().m_WorldBox.min.y;
    ASSERT_FLOAT_EQ(floor, -0.5f);
    // The distance from the centre, and the height measured from the box's floor (test box 1).
    const struct
    {
        float y, z;
        bool ok;
    } cases[] = {
        {floor, 3.0f, true},   {floor, 3.01f, false}, {floor - 0.9f, 0.0f, true},
        {floor - 1.1f, 0.0f, false}, {floor + 1.0f, 0.0f, true}, {floor + 1.1f, 0.0f, false},
    };
    for (const auto& c : cases)
    {
        actor.GetModelNode().m_Position = Vector3(0.0f, c.y, c.z);
        EXPECT_EQ(place.CanHideBodyFrom(&actor), c.ok) << c.y << " " << c.z;
    }

    // The stand point: the template's offset subtracted along side, up and forward.
    Vector3 at, dir;
    place.GetActorPlace(at, dir);
    EXPECT_FLOAT_EQ(at.x, -1.0f);
    EXPECT_FLOAT_EQ(at.y, -2.0f);
    EXPECT_FLOAT_EQ(at.z, 3.0f);
}

TEST_F(BodyHides, AHiddenBodyIsFrozenAndSavedAndFoundLater)
{
    ASSERT_TRUE(LoadThree());
    BaseBodyHide place;
    ASSERT_TRUE(place.InitFromWorldObject(nullptr, &m_World, ObjectWorld::Handle(0), 0));
    // The highlight makes the place occupied; a body inside switches it off.
    place.SetHighlight(true);
    EXPECT_TRUE(place.IsOccupied());
    EXPECT_EQ(hud::s_NumFlashObjects, 1);
    BaseCombatActor body;
    VmfNode gun;
    ASSERT_TRUE(body.GetModelNode().AttachChild(&gun, -1));
    EXPECT_TRUE(place.HideBody(&body));
    EXPECT_EQ(place.GetHiddenBody(), &body);
    EXPECT_TRUE(body.GetAnimContext().GetAnimatorContext().IsPaused());
    EXPECT_NE(body.GetModelNode().m_INodeFlags & INode::HIDDEN, 0u);
    EXPECT_NE(gun.m_INodeFlags & INode::HIDDEN, 0u);
    EXPECT_EQ(place.GetFlags() & BaseBodyHide::BODYHIDE_HIGHLIGHT, 0u);
    EXPECT_EQ(hud::s_NumFlashObjects, 0);
    BaseCombatActor actor;
    EXPECT_FALSE(place.CanHideBodyFrom(&actor));

    // The record: save id, flags, the body's save id; the body is read after the place.
    place.MarkReferenced();
    place.SetInUse(true);
    SerialSave save;
    ASSERT_TRUE(place.SaveState(&save));
    ASSERT_EQ(save.bytes.size(), 12u);
    WriteFuzzSeed("bodyhide_record", "hidden", save.bytes);
    const uint32_t bodyId = save.GetSaveId(static_cast<ObjectClass*>(&body));

    ILoad::ClearPointers();
    BaseBodyHide loaded;
    ai::test::MemoryLoad load(save.bytes);
    ASSERT_TRUE(loaded.LoadState(&load));
    EXPECT_EQ(loaded.GetFlags(), BaseBodyHide::BODYHIDE_INUSE); // the reference mark is not kept
    EXPECT_EQ(loaded.GetHiddenBody(), nullptr);
    BaseCombatActor later;
    ILoad::RegisterPointer(static_cast<ObjectClass*>(&later), bodyId);
    loaded.RestorePointers();
    EXPECT_EQ(loaded.GetHiddenBody(), &later);

    // An unknown body, or an id under which something that is no character was registered (a
    // damaged record), warns and leaves the place empty; a short record fails.
    int32_t notAnEntity = 0;
    BaseBodyHide otherPlace;
    for (void* registered : {static_cast<void*>(nullptr), static_cast<void*>(&notAnEntity),
                             static_cast<void*>(static_cast<ObjectClass*>(&otherPlace))})
    {
        ILoad::ClearPointers();
        if (registered != nullptr)
            ILoad::RegisterPointer(registered, bodyId);
        BaseBodyHide lost;
        ai::test::MemoryLoad again(save.bytes);
        ASSERT_TRUE(lost.LoadState(&again));
        test::LogLines log;
        lost.RestorePointers();
        EXPECT_EQ(lost.GetHiddenBody(), nullptr);
        EXPECT_EQ(notAnEntity, 0);
        if (registered == nullptr) // the same warning again is not repeated at once
        {
            EXPECT_TRUE(log.Contains("WARNING: Failed to find hidden body pointer for body hidder.."));
        }
    }
    std::vector<uint8_t> shortRecord(save.bytes.begin(), save.bytes.begin() + 8);
    ai::test::MemoryLoad cut(shortRecord);
    BaseBodyHide broken;
    EXPECT_FALSE(broken.LoadState(&cut));
    ILoad::ClearPointers();
    gun.DetachFromParent();
}

TEST_F(BodyHides, TheLevelsChunkKeepsThePlacesThatHoldSomething)
{
    ASSERT_TRUE(LoadThree());
    BaseBodyHide first, second, third;
    ASSERT_TRUE(first.InitFromWorldObject(nullptr, &m_World, ObjectWorld::Handle(0), 0));
    ASSERT_TRUE(
        second.InitFromWorldObject(nullptr, &m_World, ObjectWorld::Handle(1), StringToFourCC("LOCK")));
    ASSERT_TRUE(third.InitFromWorldObject(nullptr, &m_World, ObjectWorld::Handle(2), 0));
    BaseCombatActor body;
    ASSERT_TRUE(third.HideBody(&body));
    second.SetInUse(true);
    BaseBodyHide* places[3] = {&first, &second, &third};
    SerialSave save;
    SaveBodyHides(&save, places, 3);
    // Two records (the empty place is left out), each its world object's save id and its record.
    ASSERT_EQ(save.bytes.size(), 4u + 2u * 16u);
    EXPECT_EQ(save.bytes[0], 2u);
    WriteFuzzSeed("bodyhide_record", "chunk", save.bytes);
    WriteFuzzSeed("bodyhide_chunk", "two_of_three", save.bytes);
    const uint32_t bodyId = save.GetSaveId(static_cast<ObjectClass*>(&body));

    // Read into the same places of a new level: found by the save id; the body is found and hidden
    // again once every object has been read.
    ILoad::ClearPointers();
    BaseBodyHide again[3];
    BaseBodyHide* fresh[3] = {&again[0], &again[1], &again[2]};
    ASSERT_TRUE(again[0].InitFromWorldObject(nullptr, &m_World, ObjectWorld::Handle(0), 0));
    ASSERT_TRUE(
        again[1].InitFromWorldObject(nullptr, &m_World, ObjectWorld::Handle(1), StringToFourCC("LOCK")));
    ASSERT_TRUE(again[2].InitFromWorldObject(nullptr, &m_World, ObjectWorld::Handle(2), 0));
    BaseCombatActor restored;
    ILoad::RegisterPointer(static_cast<ObjectClass*>(&restored), bodyId);
    ai::test::MemoryLoad load(save.bytes);
    ASSERT_TRUE(LoadBodyHides(&load, fresh, 3));
    RestoreBodyHides(fresh, 3);
    EXPECT_FALSE(again[0].IsOccupied());
    EXPECT_EQ(again[1].GetFlags(), BaseBodyHide::BODYHIDE_INUSE);
    EXPECT_EQ(again[2].GetHiddenBody(), &restored);
    EXPECT_NE(restored.GetModelNode().m_INodeFlags & INode::HIDDEN, 0u);
    EXPECT_TRUE(restored.GetAnimContext().GetAnimatorContext().IsPaused());

    // A level without the first place: its record is warned about and read past, the next is
    // still found; a cut chunk fails.
    ILoad::ClearPointers();
    ILoad::RegisterPointer(static_cast<ObjectClass*>(&restored), bodyId);
    BaseBodyHide* onlyThird[1] = {&again[2]};
    test::LogLines log;
    ai::test::MemoryLoad partial(save.bytes);
    ASSERT_TRUE(LoadBodyHides(&partial, onlyThird, 1));
    EXPECT_TRUE(log.Contains("WARNING: Failed to find body hidder with save id 0x66"));
    std::vector<uint8_t> cutBytes(save.bytes.begin(), save.bytes.end() - 4);
    ai::test::MemoryLoad cut(cutBytes);
    EXPECT_FALSE(LoadBodyHides(&cut, fresh, 3));
    ILoad::ClearPointers();
}

TEST_F(BodyHides, TheOpeningAnimation)
{
    ASSERT_TRUE(LoadThree());
    BaseBodyHide place, plain;
    ASSERT_TRUE(place.InitFromWorldObject(nullptr, &m_World, ObjectWorld::Handle(0), 0));
    // The crate's template opens from 0 to 10 at 30 frames a second: the world is asked to play
    // that once, from its start (-1: the current time is the start), always drawn.
    EXPECT_EQ(place.PlayOpenAnimation(), 1);
    EXPECT_EQ(m_World.played, ObjectWorld::Handle(0));
    const float expected[8] = {1.0f, 0.0f, 10.0f, 30.0f, 0.0f, -1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(m_World.play[i], expected[i]) << i;
    EXPECT_LT(m_World.objects[0].frame, 10.0f) << "not posed open at once";
    ASSERT_TRUE(plain.InitFromWorldObject(nullptr, &m_World, ObjectWorld::Handle(2), 0));
    EXPECT_EQ(plain.PlayOpenAnimation(), 0); // no speed, no animation
}

} // namespace
} // namespace Vesk::kavrel
