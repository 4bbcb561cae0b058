// Effects in the world: where they are kept, how they follow their moves, the global and owned
// lists, the record ring, and the world boxes.
#include <gtest/gtest.h>

#include "Core/RootServer.h"

#include <memory>
#include <string>
#include <vector>

#include "EffectSystem/EffectManager.h"
#include "EffectSystem/IEffect.h"
#include "EffectSystem/ParticleSystemStd.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/VisibleArea.h"
#include "WorldFileTestSupport.h"
#include "support/LogLines.h"
#include "world/BrushWriters.h"
#include "world/VisAreaWriters.h"

namespace Vesk
{
namespace
{

using test::LogLines;
using namespace worldfile;

// Loads a small world of two adjoining rooms in a quad tree, puts effects, flares and projectors
// into it, and reads the world's own lists, tree entries and pools to see where they ended up. One
// fixture builds the world and holds the helpers that look inside it; a derived one adds prepared
// flare emitters. The counter below goes up when an effect is destroyed through DeleteThis, and
// SetUp resets it, so a test can tell what the world destroyed. Effects the test itself owns are
// taken out of the world before they are deleted, as the world links to them and listens to their
// moves.
int g_Deleted = 0;

// A minimal effect with a unit cube around its position as its world box. It has no definition, so
// the tests see placement and ownership alone.
class TestEffect : public IEffect
{
public:
    explicit TestEffect(uint32_t flags, const Vector3& at = Vector3(0, 0, 0))
    {
        m_Flags = flags;
        MoveTo(at);
    }
    // Only this route is counted. A plain delete by the fixture, or a stack effect going out of
    // scope, leaves g_Deleted as it was.
    void DeleteThis() override
    {
        ++g_Deleted;
        delete this;
    }
    EffectInterface* GetDefinition() override { return nullptr; }
    // Moves the effect and its box together. SetTransform also runs the move listeners, which is
    // how the world learns of the move once the effect has been added.
    void MoveTo(const Vector3& at)
    {
        Matrix4 m = Matrix4::IDENTITY;
        m.SetTranslation(at);
        // The box is written before SetTransform, so a listener called from there already finds
        // the new box and not the one of the old position.
        m_WorldBox = Box3{at - Vector3(0.5f, 0.5f, 0.5f), at + Vector3(0.5f, 0.5f, 0.5f)};
        SetTransform(&m);
    }
};

// The hall spans z 0 to 10 and the cellar z 10 to 20, so z = 5 and z = 15 fall clearly inside one
// room each. The third point is outside both but still within the quad tree.
const Vector3 kInHall(5, 2, 5);
const Vector3 kInCellar(5, 2, 15);
const Vector3 kOutdoors(50, 2, 50);

class EffectWorldTest : public test::WorldFileTest
{
protected:
    void SetUp() override
    {
        WorldFileTest::SetUp();
        // The counter is a global shared by the tests of one process, so it has to start from zero
        // for each.
        g_Deleted = 0;
        WorldComposer file;
        file.AddChunk(ChunkTag("PROP"), test::QuadTreeProperties());
        // The order of the two rooms matters: Hall() and Cellar() take them by index, 0 and 1.
        file.AddChunk(ChunkTag("VISA"), VisAreasPayload({BoxRoomDesc("hall", {0, 0, 0}, {10, 4, 10}),
                                                         BoxRoomDesc("cellar", {0, 0, 10}, {10, 4, 20})}));
        file.AddChunk(ChunkTag("BRSH"), BrushesPayload({})); // the rooms enter the tree before the brushes
        ASSERT_TRUE(LoadWorld(file.Build()));
        ASSERT_EQ(m_World->m_NumVisAreas, 2);
        ASSERT_NE(m_World->GetQuadTree(), nullptr);
        // Confirms that a point lookup agrees with the index used by Cellar(), on which the
        // placement checks rest.
        ASSERT_EQ(m_World->GetRoom(m_World->GetPointArea(kInCellar)), &Cellar());
    }
    // The effects leave the world first, then are deleted, and the world goes last. Deleting one
    // while it is still linked would leave the world's lists pointing at freed memory. The loop
    // calls through m_World, so a test that deletes the world itself must not have used Kept.
    void TearDown() override
    {
        for (TestEffect* e : m_Kept)
        {
            m_World->RemoveEffect(e);
            delete e;
        }
        WorldFileTest::TearDown();
    }
    // An effect the test deletes itself; the world must not.
    TestEffect* Kept(uint32_t flags, const Vector3& at)
    {
        m_Kept.push_back(new TestEffect(flags, at));
        return m_Kept.back();
    }
    // The world's record of an effect hangs on the effect itself. It is null while the effect is
    // not in a world, so check it before reading through it.
    static TerrainWorld::EffectData* Record(IEffect* e) { return static_cast<TerrainWorld::EffectData*>(e->m_WorldData); }
    // Compares link addresses, not contents: true only if this very link is reached from the
    // list's head.
    static bool Holds(const ListStructContainer& list, const ListStruct* link)
    {
        for (const ListStruct* l = list.BeginIt; l != nullptr; l = l->NextIt)
            if (l == link)
                return true;
        return false;
    }
    VisibleArea& Hall() { return m_World->m_VisAreas[0]; }
    VisibleArea& Cellar() { return m_World->m_VisAreas[1]; }
    const ListStructContainer& Effects(VisibleArea& room) { return room.m_Lists[VisibleArea::LIST_EFFECTS]; }
    // Where an added effect is kept: "hall", "cellar", "tree", "global" or "none".
    std::string Where(IEffect* e)
    {
        TerrainWorld::EffectData* ed = Record(e);
        if (ed == nullptr)
            return "none";
        // Names are appended rather than returned at once, so an effect held in two places gives a
        // string such as "halltree" and fails the comparison with either name.
        std::string where;
        if (Holds(Effects(Hall()), &ed->AreaLink))
            where += "hall";
        if (Holds(Effects(Cellar()), &ed->AreaLink))
            where += "cellar";
        if (ed->Item.m_Tree != nullptr)
            where += "tree";
        if (Holds(m_World->m_GlobalEffects, &ed->AreaLink))
            where += "global";
        // "none" therefore has two meanings: no record at all, or a record that is linked nowhere.
        return where.empty() ? "none" : where;
    }
    std::vector<TestEffect*> m_Kept;
};

TEST_F(EffectWorldTest, EffectsAreKeptByModeAndPosition)
{
    struct Case
    {
        const char* name;
        uint32_t mode;
        uint32_t flags;
        Vector3 at;
        Vector3 boxCentre;
        const char* where;
        // The mode the record ends up with, which can differ from the mode asked for.
        int32_t mode2;
        bool owned;
    };
    // This flag makes an effect positional. Without it the effect goes to the global list,
    // wherever it stands.
    const uint32_t positional = EFFECT_FLAG_CULL_BOX;
    // Two rows are less obvious. An owned effect without a position is stored as EFFECT_PLACED in
    // the global list and is missing from the owned list. In the last row the transform is
    // outdoors and the box in the hall, and EFFECT_FLAG_BOX_CENTRE makes the box decide.
    const Case cases[] = {
        {"placed in a room", EFFECT_PLACED, positional, kInHall, kInHall, "hall", EFFECT_PLACED, false},
        {"placed outdoors", EFFECT_PLACED, positional, kOutdoors, kOutdoors, "tree", EFFECT_PLACED, false},
        {"owned outdoors", EFFECT_OWNED, positional, kOutdoors, kOutdoors, "tree", EFFECT_OWNED, true},
        {"owned in a room", EFFECT_OWNED, positional, kInCellar, kInCellar, "cellar", EFFECT_OWNED, true},
        {"owned, not positional", EFFECT_OWNED, 0, kInHall, kInHall, "global", EFFECT_PLACED, false},
        {"placed, not positional", EFFECT_PLACED, 0, kInHall, kInHall, "global", EFFECT_PLACED, false},
        {"global though positional", EFFECT_GLOBAL, positional, kInHall, kInHall, "global", EFFECT_GLOBAL, false},
        {"by its box centre", EFFECT_PLACED, positional | EFFECT_FLAG_BOX_CENTRE, kOutdoors, kInHall, "hall",
         EFFECT_PLACED, false},
    };
    // Effects of earlier rows stay in the world until TearDown, so the checks look for this
    // effect's own links and never for the length of a list.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEffect* e = Kept(c.flags, c.at);
        // Replaces the box the constructor made around the position. It must happen before
        // AddEffect, which chooses the place.
        e->m_WorldBox = Box3{c.boxCentre - Vector3(0.5f, 0.5f, 0.5f), c.boxCentre + Vector3(0.5f, 0.5f, 0.5f)};
        m_World->AddEffect(e, c.mode);
        ASSERT_NE(Record(e), nullptr);
        EXPECT_EQ(Where(e), c.where);
        EXPECT_EQ(Record(e)->Mode, c.mode2);
        EXPECT_EQ(Holds(m_World->m_OwnedEffects, &Record(e)->OwnedLink), c.owned);
        EXPECT_EQ(Record(e)->Effect, e);
    }
}

// After the one AddEffect no call is made to the world: each change of place comes from the
// listener that MoveTo sets off.
TEST_F(EffectWorldTest, PlacedEffectsFollowTheirMoves)
{
    TestEffect* e = Kept(EFFECT_FLAG_CULL_BOX, kInHall);
    m_World->AddEffect(e, EFFECT_PLACED);
    ASSERT_EQ(Where(e), "hall");
    const ListStruct* first = Effects(Hall()).BeginIt;

    e->MoveTo(Vector3(6, 2, 6)); // within the hall: nothing changes
    EXPECT_EQ(Where(e), "hall");
    EXPECT_EQ(Effects(Hall()).BeginIt, first);

    e->MoveTo(kInCellar);
    EXPECT_EQ(Where(e), "cellar");
    // Area and the tree entry exclude each other: indoors Area names the room and the tree is
    // null, outdoors it is the other way round.
    EXPECT_EQ(Record(e)->Area, &Cellar());

    e->MoveTo(kOutdoors);
    EXPECT_EQ(Where(e), "tree");
    EXPECT_EQ(Record(e)->Area, nullptr);

    e->MoveTo(Vector3(70, 2, 70)); // outdoors to outdoors: the tree entry moves
    EXPECT_EQ(Where(e), "tree");

    e->MoveTo(kInHall);
    EXPECT_EQ(Where(e), "hall");
    // Coming back indoors must also drop the tree entry, or the effect would be held both by the
    // room and by the tree.
    EXPECT_EQ(Record(e)->Item.m_Tree, nullptr);
}

TEST_F(EffectWorldTest, RemovingAnEffectLeavesNoTrace)
{
    TestEffect* inRoom = Kept(EFFECT_FLAG_CULL_BOX, kInHall);
    TestEffect* outdoors = Kept(EFFECT_FLAG_CULL_BOX, kOutdoors);
    TestEffect* global = Kept(0, kInHall);
    m_World->AddEffect(inRoom, EFFECT_PLACED);
    m_World->AddEffect(outdoors, EFFECT_OWNED);
    m_World->AddEffect(global, EFFECT_GLOBAL);
    // Counted after the three adds, so the three removals must raise it by exactly three.
    const int32_t freeBefore = m_World->m_EffectDataPool.GetNumFree();
    // Taken now because RemoveEffect clears the effect's pointer to it, and the tree entry inside
    // the record is checked afterwards.
    TerrainWorld::EffectData* outdoorRecord = Record(outdoors);

    for (TestEffect* e : {inRoom, outdoors, global})
        m_World->RemoveEffect(e);
    EXPECT_EQ(m_World->m_EffectDataPool.GetNumFree(), freeBefore + 3);
    for (TestEffect* e : {inRoom, outdoors, global})
    {
        EXPECT_EQ(e->m_WorldData, nullptr);
        // The world's move listener has to go too, otherwise the later MoveTo would still reach
        // the world with no record behind it.
        EXPECT_EQ(e->m_NumTransformCallbacks, 0);
    }
    EXPECT_TRUE(Effects(Hall()).IsEmpty());
    EXPECT_TRUE(m_World->m_GlobalEffects.IsEmpty());
    EXPECT_TRUE(m_World->m_OwnedEffects.IsEmpty());
    EXPECT_EQ(outdoorRecord->Item.m_Tree, nullptr);

    inRoom->MoveTo(kInCellar); // no longer followed
    EXPECT_TRUE(Effects(Cellar()).IsEmpty());
    m_World->RemoveEffect(inRoom); // not in the world: nothing happens
    EXPECT_EQ(m_World->m_EffectDataPool.GetNumFree(), freeBefore + 3);

    m_World->AddEffect(inRoom, EFFECT_PLACED); // and it may come back, where it is now
    EXPECT_EQ(Where(inRoom), "cellar");
}

// The second add is refused with a logged assertion. The first record and place stand, and the
// different mode of the second call has no effect.
TEST_F(EffectWorldTest, AddingTwiceKeepsOneRecord)
{
    TestEffect* e = Kept(EFFECT_FLAG_CULL_BOX, kInHall);
    m_World->AddEffect(e, EFFECT_PLACED);
    TerrainWorld::EffectData* ed = Record(e);
    LogLines log;
    m_World->AddEffect(e, EFFECT_GLOBAL);
    EXPECT_TRUE(log.Contains("effect->GetWorldData()==0"));
    EXPECT_EQ(Record(e), ed);
    EXPECT_EQ(Where(e), "hall");
}

TEST_F(EffectWorldTest, TheRingOf512RecordsRunsOut)
{
    std::vector<TestEffect*> effects;
    // Global effects without a position are used, so neither rooms nor tree can turn one down and
    // the supply of records is the only limit. All 512 must get one; the next does not.
    for (int32_t i = 0; i < 512; ++i)
    {
        effects.push_back(Kept(0, kInHall));
        m_World->AddEffect(effects.back(), EFFECT_GLOBAL);
        ASSERT_NE(effects.back()->m_WorldData, nullptr);
    }
    TestEffect* extra = Kept(0, kInHall);
    LogLines log;
    m_World->AddEffect(extra, EFFECT_GLOBAL);
    EXPECT_TRUE(log.Contains("ed!=NULL"));
    // An effect that gets no record stays out of the world and can be added again later, as
    // happens below.
    EXPECT_EQ(extra->m_WorldData, nullptr);

    // With the ring empty, the record given back is the next one handed out.
    TerrainWorld::EffectData* released = Record(effects[3]);
    m_World->RemoveEffect(effects[3]);
    m_World->AddEffect(extra, EFFECT_GLOBAL);
    EXPECT_EQ(Record(extra), released);
}

TEST_F(EffectWorldTest, AnEffectOutsideTheTreeIsReported)
{
    TestEffect* e = Kept(EFFECT_FLAG_CULL_BOX, Vector3(5000, 0, 5000));
    LogLines log;
    m_World->AddEffect(e, EFFECT_PLACED);
    EXPECT_TRUE(log.Contains("WARNING: Failed to place effect <0x"));
    EXPECT_TRUE(log.Contains("> in tree"));
    // This holds whether the world kept an unlinked record or none. The removal after it must work
    // in both cases and leave the effect without a record.
    EXPECT_EQ(Where(e), "none");
    m_World->RemoveEffect(e);
    EXPECT_EQ(e->m_WorldData, nullptr);
}

// Four deletions are expected: two owned effects with a position, one global, and one owned
// without a position, which is kept as global. The caller's own effect is deleted by TearDown,
// uncounted.
TEST_F(EffectWorldTest, ShutdownDeletesTheGlobalAndOwnedEffectsOnly)
{
    m_World->AddEffect(new TestEffect(EFFECT_FLAG_CULL_BOX, kOutdoors), EFFECT_OWNED);
    m_World->AddEffect(new TestEffect(EFFECT_FLAG_CULL_BOX, kInHall), EFFECT_OWNED);
    m_World->AddEffect(new TestEffect(0, kInHall), EFFECT_GLOBAL);
    m_World->AddEffect(new TestEffect(0, kInHall), EFFECT_OWNED); // not positional: global
    TestEffect* callers = Kept(EFFECT_FLAG_CULL_BOX, kInHall);
    m_World->AddEffect(callers, EFFECT_PLACED);
    m_World->RemoveEffect(callers); // the caller's effect leaves before the world goes
    m_World->Shutdown();
    EXPECT_EQ(g_Deleted, 4);
}

// The caller's placed effects outlive the world: at its end they leave it, keeping no record of
// its ring and no move listener of it, and stay undeleted.
TEST_F(EffectWorldTest, ShutdownLetsGoOfTheCallersPlacedEffects)
{
    // These live on the stack, so a DeleteThis from the world would be an error. They also avoid
    // Kept, whose cleanup in TearDown would call through the m_World that this test sets to null.
    TestEffect indoors(EFFECT_FLAG_CULL_BOX, kInHall);
    TestEffect outdoors(EFFECT_FLAG_CULL_BOX, kOutdoors);
    TestEffect owned(EFFECT_FLAG_CULL_BOX, kInCellar);
    m_World->AddEffect(&indoors, EFFECT_PLACED);
    m_World->AddEffect(&outdoors, EFFECT_PLACED);
    m_World->AddEffect(new TestEffect(EFFECT_FLAG_CULL_BOX, kOutdoors), EFFECT_OWNED);
    // Despite its name, this one is added as placed and removed again before the shutdown, so it
    // is not part of the expected count.
    m_World->AddEffect(&owned, EFFECT_PLACED);
    m_World->RemoveEffect(&owned);
    ASSERT_EQ(Where(&indoors), "hall");
    ASSERT_EQ(Where(&outdoors), "tree");
    m_World->Shutdown();
    delete m_World;
    m_World = nullptr;
    EXPECT_EQ(g_Deleted, 1) << "only the owned effect";
    for (TestEffect* e : {&indoors, &outdoors})
    {
        EXPECT_EQ(e->m_WorldData, nullptr);
        EXPECT_EQ(e->m_NumTransformCallbacks, 0);
        e->MoveTo(kInCellar); // would call the gone world's listener
    }
}

TEST_F(EffectWorldTest, CreatingEffects)
{
    Matrix4 at = Matrix4::IDENTITY;
    for (const char* kind : {"RAIN", "SNOW", "GLAS"}) // weather and glass need a node
        EXPECT_EQ(m_World->CreateEffect(kind, &at, nullptr, EFFECT_PLACED, 0), nullptr) << kind;
    // The manager is a global used beyond this test. EXPECT does not leave the function on
    // failure, so the line that puts it back is reached even if a check in between fails.
    EffectManager* manager = g_sgEffectMgr;
    g_sgEffectMgr = nullptr;
    LogLines log;
    EXPECT_EQ(m_World->CreateEffect("spark", &at, nullptr, EFFECT_PLACED, 0), nullptr);
    EXPECT_TRUE(log.Contains("g_sgEffectMgr"));
    g_sgEffectMgr = manager;
    // With neither a transform nor a node there is no place for the effect, so the call is refused
    // and the condition is logged.
    EXPECT_EQ(m_World->CreateEffect("spark", nullptr, nullptr, EFFECT_PLACED, 0), nullptr);
    EXPECT_TRUE(log.Contains("transform != NULL || node != NULL"));
    EXPECT_EQ(m_World->CreateEffect(nullptr, &at, nullptr, EFFECT_PLACED, 0), nullptr);
}

TEST_F(EffectWorldTest, FindEffectByFileIdentifier)
{
    // Frees the array the world holds before the pointer is overwritten with a hand-made one.
    m_World->FreeWorldEffects();
    m_World->m_EffectsWorld = new IEffect*[2]{new TestEffect(0), new TestEffect(0)};
    m_World->m_NumEffectsWorld = 2;
    m_World->m_EffectsWorld[0]->m_WorldID = 7;
    // An effect really does carry this number, so the last lookup returns null because the code is
    // refused and not because nothing matches.
    m_World->m_EffectsWorld[1]->m_WorldID = int32_t(TWorldTag("RAIN"));
    EXPECT_EQ(m_World->FindEffect(7), m_World->m_EffectsWorld[0]);
    EXPECT_EQ(m_World->FindEffect(8), nullptr);
    EXPECT_EQ(m_World->FindEffect(TWorldTag("RAIN")), nullptr); // the weather's code, never an identifier
}

// The value returned is the index of the new box, so it equals the size before the call. The same
// box added twice gets two entries, and a refused kind adds none.
TEST_F(EffectWorldTest, WorldBoxesOfKindZeroOnly)
{
    const Box3 box{Vector3(0, 0, 0), Vector3(1, 1, 1)};
    const int32_t before = m_World->m_WorldBoxes.Size();
    EXPECT_EQ(m_World->AddBoxArea(1, box), int32_t(VESK_INVALID));
    EXPECT_EQ(m_World->m_WorldBoxes.Size(), before);
    EXPECT_EQ(m_World->AddBoxArea(0, box), before);
    EXPECT_EQ(m_World->AddBoxArea(0, box), before + 1);
    EXPECT_EQ(m_World->m_WorldBoxes.Size(), before + 2);
}

// ---- Flares ----------------------------------------------------------------------------------

// The tests' flare textures are not on disk: their emitters are set up beforehand, as the first
// flare of each name would set them up; the world then owns them.
class FlareWorldTest : public EffectWorldTest
{
protected:
    void SetUp() override
    {
        EffectWorldTest::SetUp();
        // Exactly these two emitters exist at the start, which the count in the first flare test
        // relies on.
        for (const char* name : {"textures\\flare.dds", "textures\\other.dds"})
        {
            auto* emitter = new FlareParticleEmitter();
            ASSERT_TRUE(emitter->m_OwnMaterial.SetFileName(name, false));
            m_World->m_FlareEmitters.AddTail(emitter);
        }
    }
    // The defaults are the values the first flare test checks. The size is the half-width of the
    // flare's box, so 0.5 gives a box one unit wide.
    WorldHandle Flare(const Vector3& at, const char* texture = "textures\\flare.dds", float size = 0.5f)
    {
        return m_World->CreateFlare(texture, at, 0x80FF4020u, size, 0x3u, 77u);
    }
    // The counterpart of Where for flares, which have no global list. A deleted flare's handle
    // resolves to null and so gives "none".
    std::string WhereFlare(WorldHandle h)
    {
        TerrainWorld::FlareData* f = m_World->GetFlare(h);
        if (f == nullptr)
            return "none";
        std::string where;
        if (Holds(Hall().m_Lists[VisibleArea::LIST_FLARES], &f->AreaLink))
            where += "hall";
        if (Holds(Cellar().m_Lists[VisibleArea::LIST_FLARES], &f->AreaLink))
            where += "cellar";
        if (f->Item.m_Tree != nullptr)
            where += "tree";
        return where.empty() ? "none" : where;
    }
};

TEST_F(FlareWorldTest, AFlareIsFilledAndKeptWhereItsPointIs)
{
    const WorldHandle h = Flare(kInHall);
    ASSERT_NE(h, VESK_INVALID);
    const TerrainWorld::FlareData* f = m_World->GetFlare(h);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(WhereFlare(h), "hall");
    // The packed colour 0x80FF4020 has alpha in its top byte. It is stored as red, green, blue,
    // alpha: FF, 40, 20, 80.
    EXPECT_EQ(f->Color[0], 0xFF);
    EXPECT_EQ(f->Color[1], 0x40);
    EXPECT_EQ(f->Color[2], 0x20);
    EXPECT_EQ(f->Color[3], 0x80);
    EXPECT_EQ(f->UserValue, 77u);
    EXPECT_EQ(f->Flags, 0x3u);
    EXPECT_EQ(f->Frame, -2);
    EXPECT_EQ(f->PendingTest, -1);
    EXPECT_EQ(f->Visibility, 0.0f);
    // The point is at x = 5 and z = 5 with size 0.5, so the box runs from 4.5 to 5.5 on both axes.
    EXPECT_EQ(f->Box.min.x, 4.5f);
    EXPECT_EQ(f->Box.max.z, 5.5f);
    EXPECT_EQ(f->Item.m_VisChannel, uint32_t(TERRVIS_FLARE_CHANNEL));
    EXPECT_EQ(f->Item.m_VisBits, 512u);

    const WorldHandle outdoors = Flare(kOutdoors);
    EXPECT_EQ(WhereFlare(outdoors), "tree");
    // The pointer is fetched before the deletion, since the handle no longer resolves after it.
    const TerrainWorld::FlareData* outdoorFlare = m_World->GetFlare(outdoors);
    m_World->DeleteFlare(outdoors);
    EXPECT_EQ(outdoorFlare->Item.m_Tree, nullptr) << "a deleted outdoor flare leaves the tree";
    // The limit is inclusive: 0.00001 is refused, while 0.0001 on the next line is accepted.
    EXPECT_EQ(Flare(kInHall, "textures\\flare.dds", 0.00001f), VESK_INVALID);
    EXPECT_NE(Flare(kInHall, "textures\\flare.dds", 0.0001f), VESK_INVALID) << "the least size is kept";
    EXPECT_EQ(Flare(Vector3(5000, 0, 5000)), VESK_INVALID); // outside the tree: not placed
    EXPECT_EQ(Flare(kInHall, "textures\\missing.dds"), VESK_INVALID); // no texture: no emitter is kept
    // Only the two prepared emitters may remain, which shows that the refused texture left none
    // behind in the list.
    int32_t emitters = 0;
    for (ListClass* l = m_World->m_FlareEmitters.m_Head; l != nullptr; l = l->m_Next)
        ++emitters;
    EXPECT_EQ(emitters, 2);
}

TEST_F(FlareWorldTest, FlaresOfOneTextureShareAnEmitter)
{
    const WorldHandle a = Flare(kInHall, "textures\\flare.dds");
    // Names are matched without regard to case, so this flare must get the emitter of the first.
    const WorldHandle b = Flare(kOutdoors, "TEXTURES\\Flare.DDS");
    const WorldHandle c = Flare(kOutdoors, "textures\\other.dds");
    {
        // The same texture named through its root folder.
        RootServer* root = GetRootServer();
        ASSERT_NE(root, nullptr);
        const char* had = root->GetRootPath("textures");
        // Copied into a string, because the pointer that GetRootPath returned may not survive the
        // change of the root that follows.
        const std::string before = had != nullptr ? had : "";
        root->SetRootPath("textures", "Textures\\");
        const WorldHandle d = Flare(kOutdoors, "textures:flare.dds");
        // Put back before the assertion below, which would leave the test on failure and let the
        // changed root reach later tests. A root that was not set goes back to null.
        root->SetRootPath("textures", had != nullptr ? before.c_str() : nullptr);
        ASSERT_NE(d, VESK_INVALID);
        EXPECT_EQ(m_World->GetFlare(d)->Emitter, m_World->GetFlare(a)->Emitter);
        m_World->DeleteFlare(d);
    }
    ASSERT_NE(a, VESK_INVALID);
    ASSERT_NE(b, VESK_INVALID);
    ASSERT_NE(c, VESK_INVALID);
    EXPECT_EQ(m_World->GetFlare(a)->Emitter, m_World->GetFlare(b)->Emitter);
    EXPECT_NE(m_World->GetFlare(a)->Emitter, m_World->GetFlare(c)->Emitter);
    // Kept to show that an emitter outlives its flares: both are deleted, and a new flare with the
    // same texture still gets this one.
    const FlareParticleEmitter* shared = m_World->GetFlare(a)->Emitter;
    m_World->DeleteFlare(a);
    m_World->DeleteFlare(b);
    EXPECT_EQ(m_World->GetFlare(a), nullptr);
    EXPECT_TRUE(Hall().m_Lists[VisibleArea::LIST_FLARES].IsEmpty());
    EXPECT_EQ(m_World->GetFlare(Flare(kInCellar))->Emitter, shared); // the emitter stays
    m_World->DeleteFlare(VESK_INVALID); // ignored
    LogLines log;
    m_World->DeleteFlare(a); // stale: refused
    EXPECT_TRUE(log.Contains("WARNING: "));
}

TEST_F(FlareWorldTest, MovingAFlare)
{
    const WorldHandle h = Flare(kInHall);
    ASSERT_NE(h, VESK_INVALID);
    // Each row starts where the one before ended, so their order matters. Together they cover a
    // move within a room, room to room, room to tree, within the tree, and tree to room.
    const struct
    {
        Vector3 to;
        const char* where;
    } moves[] = {
        {Vector3(6, 2, 6), "hall"}, {kInCellar, "cellar"}, {kOutdoors, "tree"},
        {Vector3(80, 2, 80), "tree"}, {kInHall, "hall"},
    };
    for (const auto& m : moves)
    {
        m_World->SetFlarePosition(h, m.to);
        EXPECT_EQ(WhereFlare(h), m.where);
        Vector3 at;
        m_World->GetFlarePosition(h, at);
        EXPECT_EQ(at.x, m.to.x);
        EXPECT_EQ(at.z, m.to.z);
        // The box has to follow the point: a move to x = 80 gives a lower edge of 79.5.
        EXPECT_EQ(m_World->GetFlare(h)->Box.min.x, m.to.x - 0.5f);
    }
    EXPECT_TRUE(Cellar().m_Lists[VisibleArea::LIST_FLARES].IsEmpty());
}

TEST_F(FlareWorldTest, SwitchingAFlare)
{
    const WorldHandle h = Flare(kInHall);
    ASSERT_NE(h, VESK_INVALID);
    m_World->EnableFlare(h, false);
    // Switching off adds one bit and switching on clears just that bit, so the flags given at
    // creation survive both.
    EXPECT_EQ(m_World->GetFlare(h)->Flags, 0x3u | TerrainWorld::FlareData::FLARE_OFF);
    m_World->EnableFlare(h, true);
    EXPECT_EQ(m_World->GetFlare(h)->Flags, 0x3u);
    LogLines log;
    m_World->EnableFlare(VESK_INVALID, false);
    EXPECT_TRUE(log.Contains("flareHandle!=VESK_INVALID && flareHandle != 0"));
}

// ---- Projectors ------------------------------------------------------------------------------

TEST_F(EffectWorldTest, ProjectorsAreFoundByNameAndDeletedWithoutAnAssertion)
{
    // Set up by hand as an array, so its members cannot be deleted one at a time. This is why
    // DeleteProjector has to tell them from a projector allocated on its own.
    m_World->m_ProjectorLights = new ProjectorLight[2];
    m_World->m_NumProjectorLights = 2;
    m_World->m_ProjectorLights[0].SetName("Lamp");
    m_World->m_ProjectorLights[1].SetName("Beam");
    auto* made = new ProjectorLight();
    made->SetName("Torch");
    // This flag marks the projector as the world's own, to be deleted by DeleteProjector and not
    // merely unlinked.
    made->m_Flags = ProjectorLight::F_MADE_BY_WORLD;
    // The tree item refers to the box by pointer, so both the pointer and the box must be filled
    // in before AddData places the item.
    made->m_QTreeData.m_WorldAABB = &made->m_Box;
    made->m_Box = Box3{kOutdoors - Vector3(1, 1, 1), kOutdoors + Vector3(1, 1, 1)};
    ASSERT_TRUE(m_World->GetQuadTree()->AddData(&made->m_QTreeData, 2, true));
    // FindProjector goes by this list, not by the array: once unlinked, "Lamp" is no longer found
    // although the array still holds it.
    for (ProjectorLight* p : {&m_World->m_ProjectorLights[0], &m_World->m_ProjectorLights[1], made})
        m_World->m_ProjectorList.AddTail(p);

    const WorldHandle lamp = m_World->FindProjector("LAMP");
    ASSERT_NE(lamp, VESK_INVALID);
    EXPECT_EQ(m_World->m_ProjectorHandles.Get(lamp), &m_World->m_ProjectorLights[0]);
    EXPECT_EQ(m_World->FindProjector("lantern"), VESK_INVALID);
    EXPECT_EQ(m_World->FindProjector(nullptr), VESK_INVALID);

    LogLines log;
    m_World->DeleteProjector(lamp); // the file's: leaves the list, stays in the array
    m_World->DeleteProjector(m_World->FindProjector("torch")); // the world's: out of the tree, deleted
    m_World->DeleteProjector(VESK_INVALID);
    // Checked before the stale handle is tried, so it covers the three deletions above, the one
    // with the invalid handle included.
    EXPECT_FALSE(log.Contains("Assertion failed"));
    EXPECT_EQ(m_World->FindProjector("Lamp"), VESK_INVALID);
    EXPECT_EQ(m_World->FindProjector("Torch"), VESK_INVALID);
    EXPECT_NE(m_World->FindProjector("Beam"), VESK_INVALID);
    EXPECT_STREQ(m_World->m_ProjectorLights[0].GetName(), "Lamp");
    m_World->DeleteProjector(lamp); // stale: refused
    EXPECT_TRUE(log.Contains("WARNING: TerrainWorld::DeleteProjector() -> no projector"));
}

} // namespace
} // namespace Vesk
