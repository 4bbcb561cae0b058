// The terrain world's object, creator and globals on the headless device: the life cycle with its
// two threads, the debug output and console command, the handle tables, the creator's repeat
// calls, the indirection maps and their corner texels.
#include "RenderSystem/tests/RenderTestSupport.h"

#include "RenderSystem/RenderManager.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldHandles.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "TerrainWorld/tests/PostEffectsFixture.h"
#include "UI/ConCommand.h"
#include "UI/ConVar.h"
#include "UI/DebugOutput.h"
#include "Visibility/QuadTree.h"
#include "World/INode.h"

#include <algorithm>
#include <string>

#include <unistd.h>

namespace Vesk
{
// Declared in Vesk and outside the unnamed namespace, so that it names the handler the program
// links. The SetCSM test registers it under a command of its own.
int32_t TWorldSetCSM(ParseArgs& args, OutputDevice* output, void* userData);
}

namespace
{

using namespace Vesk;
using RenderTest::LogLines;

TEST(TWorldHandleTable, RefusesWhatWasNeverIssuedOrIsGone)
{
    // The two tables differ in kind, and the kind is part of what an id must match: an id issued
    // by lights is refused by rooms even though both hold the same pointer.
    TWorldHandleTable rooms(TWH_ROOM);
    TWorldHandleTable lights(TWH_LIGHT);
    int a = 0, b = 0;
    const uint32_t idA = rooms.Add(&a);
    const uint32_t idB = rooms.Add(&b);
    ASSERT_NE(idA, 0u);
    EXPECT_EQ(rooms.Add(&a), idA) << "one id per pointer";
    EXPECT_NE(idA, idB);
    const uint32_t lightId = lights.Add(&a);

    // The last row flips the lowest bit above the index bits. The id then still names a's slot but
    // carries another generation, so only the generation check can refuse it.
    struct Case
    {
        const char* what;
        uint32_t id;
    } refused[] = {{"zero", 0},
                   {"VESK_INVALID", VESK_INVALID},
                   {"the sun", LIGHT_SUN},
                   {"another kind's id", lightId},
                   {"a slot never used", idB + 5},
                   {"a forged generation", idA ^ (1u << TWorldHandleTable::kIndexBits)}};
    for (const Case& c : refused)
        EXPECT_EQ(rooms.Get(c.id), nullptr) << c.what;
    // The refused lookups must not have disturbed the entries that are really there.
    EXPECT_EQ(rooms.Get(idA), &a);
    EXPECT_EQ(lights.Get(lightId), &a);

    // A removed pointer's id stays dead even when its slot is used again.
    EXPECT_TRUE(rooms.Remove(&a));
    EXPECT_FALSE(rooms.Remove(&a));
    EXPECT_EQ(rooms.Get(idA), nullptr);
    int c = 0;
    // Whichever slot c receives, its id must differ from the dead one; otherwise an old handle to
    // a would silently find c.
    const uint32_t idC = rooms.Add(&c);
    EXPECT_NE(idC, idA);
    EXPECT_EQ(rooms.Get(idA), nullptr);
    EXPECT_EQ(rooms.Get(idC), &c);
    EXPECT_EQ(rooms.Find(&b), idB);
    // A null pointer gets id 0, the same value Get refuses above, so it can never be looked up.
    EXPECT_EQ(rooms.Add(nullptr), 0u);

    // Clear ends ids that were still live: b and c were never removed one by one.
    rooms.Clear();
    EXPECT_EQ(rooms.Count(), 0);
    EXPECT_EQ(rooms.Get(idB), nullptr);
    EXPECT_EQ(rooms.Get(idC), nullptr);
}

TEST(TWorldTag, FirstCharacterInTheHighByte)
{
    // The bytes are B = 42, R = 52, S = 53 and H = 48 in hexadecimal, read from left to right. The
    // static_assert also proves that the tag can be computed at compile time.
    static_assert(TWorldTag("BRSH") == 0x42525348u);
    EXPECT_EQ(TWorldTag("WRLD"), MakeTypeTag('W', 'R', 'L', 'D'));
}

TEST(TWorldIndirectionTexel, EveryFaceSitsInItsAtlasCell)
{
    // Face f lies in column f / 2 and row f % 2 of 512-texel cells; map 0 fills its cell but a
    // 4-texel border, map 1 the first 256 texels of it but a 2-texel border. The first texel maps
    // to the centre of the rectangle's first texel, the last one to the centre of its last.
    for (int32_t map = 0; map < 2; ++map)
        for (int32_t face = 0; face < 6; ++face)
        {
            // For face 3 the cell starts at (512, 512). Map 0 then spans 516 to 1020 on each axis,
            // and map 1 spans 514 to 766.
            const int32_t inset = map == 0 ? 4 : 2, span = map == 0 ? 512 : 256;
            // The integer division has to come before the multiplication: face 5 gives 5 / 2 * 512
            // = 1024, the third column.
            const int32_t x0 = face / 2 * 512 + inset, y0 = face % 2 * 512 + inset;
            const int32_t x1 = face / 2 * 512 + span - inset, y1 = face % 2 * 512 + span - inset;
            // The index of the last texel along an edge, 255 for map 0 and 127 for map 1.
            const int32_t e = kIndirectionMapEdges[map] - 1;
            uint16_t r0 = 0, g0 = 0, r1 = 0, g1 = 0;
            ComputeIndirectionTexel(map, face, 0, 0, r0, g0);
            ComputeIndirectionTexel(map, face, e, e, r1, g1);
            // Scales an atlas coordinate to the full 16-bit range, rounding to nearest. The atlas
            // is 3 columns by 2 rows of 512 texels, hence 1536 by 1024.
            auto q = [](float t, float size) { return uint16_t(t / size * 65535.0f + 0.5f); };
            EXPECT_EQ(r0, q(float(x0) + 0.5f, 1536.0f)) << map << "/" << face;
            EXPECT_EQ(g0, q(float(y0) + 0.5f, 1024.0f)) << map << "/" << face;
            EXPECT_EQ(r1, q(float(x1) - 0.5f, 1536.0f)) << map << "/" << face;
            EXPECT_EQ(g1, q(float(y1) - 0.5f, 1024.0f)) << map << "/" << face;
        }
}

TEST(TWorldIndirectionTexel, CornersMapToTheInnerSpanOfTheFaceRectangle)
{
    // These coordinates are written out by hand, so they do not share the rectangle arithmetic of
    // the test above. For map 1, face 4 at (0, 127), the cell starts at (1024, 0): u is 1024 + 2 +
    // 0.5 = 1026.5 and v is 256 - 2 - 0.5 = 253.5. Mixed corners like this one would expose
    // swapped axes.
    struct Case
    {
        int32_t map, face, x, y;
        float u, v; // atlas texel coordinates before the division by the atlas size
    } cases[] = {
        {0, 0, 0, 0, 4.5f, 4.5f},         {0, 0, 255, 255, 507.5f, 507.5f}, {0, 1, 0, 0, 4.5f, 516.5f},
        {0, 5, 255, 255, 1531.5f, 1019.5f}, {1, 0, 0, 0, 2.5f, 2.5f},       {1, 3, 127, 127, 765.5f, 765.5f},
        {1, 4, 0, 127, 1026.5f, 253.5f},
    };
    for (const Case& c : cases)
    {
        uint16_t red = 0, green = 0;
        ComputeIndirectionTexel(c.map, c.face, c.x, c.y, red, green);
        const float u = c.u / 1536.0f, v = c.v / 1024.0f;
        EXPECT_EQ(red, uint16_t(u * 65535.0f + 0.5f)) << c.map << "/" << c.face << " x " << c.x;
        EXPECT_EQ(green, uint16_t(v * 65535.0f + 0.5f)) << c.map << "/" << c.face << " y " << c.y;
    }
}

// A render server with the demo shaders (a data folder of the suite's under the binary's root
// server), the world globals made once per test.
class TerrainWorldTest : public RenderTest::ServerTest
{
protected:
    // The folder is made once for the whole suite, while the server and the globals are made anew
    // for each test.
    static void SetUpTestSuite() { s_Dir = test::MakeDemoShaderFolder("terrain_world"); }
    static void TearDownTestSuite() { test::RemoveFolder(s_Dir); }
    // The order matters: the globals need a running server, and the filters are set up before
    // them. TearDown undoes the steps in reverse.
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(StartServer());
        m_Server->InitPostProcessFilters();
        ASSERT_TRUE(g_TerrainWorldCreator.InitWorldGlobals());
    }
    void TearDown() override
    {
        g_TerrainWorldCreator.ReleaseWorldGlobals();
        // TearDown also runs when an assertion ended SetUp early, so there may be no server here.
        // Releasing globals that were never made does nothing.
        if (m_Server != nullptr)
            m_Server->ClearPostProcessFilters();
        ServerTest::TearDown();
    }
    static inline std::string s_Dir;
    // Goes through the default creator as a program would, and gives null if that creator makes
    // another kind of world. The caller owns the world and deletes it; the world is not
    // initialised yet.
    static TerrainWorld* NewWorld()
    {
        IWorld* world = g_DefaultWorldCreator->Create();
        return dynamic_cast<TerrainWorld*>(world);
    }
    // Compares addresses only and never reads the world, so it can be asked about a world that has
    // been shut down.
    static bool Listed(TerrainWorld* world)
    {
        const auto& worlds = GetTerrainWorldDebugOutput()->GetObjects();
        return std::find(worlds.begin(), worlds.end(), world) != worlds.end();
    }
};

TEST_F(TerrainWorldTest, TheDefaultCreatorMakesTerrainWorlds)
{
    EXPECT_EQ(g_DefaultWorldCreator, &g_TerrainWorldCreator);
    EXPECT_STREQ(g_DefaultWorldCreator->GetName(), "TerrainWorld");
    TerrainWorld* world = NewWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->GetFlags(), 0x00100001u);
    EXPECT_FALSE(world->HasCullThread()) << "a new world is not initialised";
    // The world parameters a new world starts with (the others are zero).
    const struct
    {
        int32_t param;
        TWorldFloat4 value;
    } defaults[] = {
        {2, {8.0f, 1.1f, 255.0f, 1.0f}},    {3, {}},
        {5, {1.0f, 0.0f, 0.0f, 0.0f}},      {6, {}},
        {7, {1000.0f, 10.0f, 3000.0f, 1.0f}}, {9, {1000.0f, 10.0f, 3000.0f, 1.0f}},
        {12, {}},                           {13, {1.0f, 0.0f, 0.0f, 0.0f}},
        {14, {}},                           {16, {0.0f, 0.0f, 1.0f, 0.0f}},
        {19, {}},                           {20, {}},
    };
    // The values are stored and not computed, so exact comparison is right. Parameter 2 starts
    // with 255 in z, whereas loading a Filters block replaces it with a value already divided by
    // 255.
    for (const auto& d : defaults)
    {
        const TWorldFloat4& v = world->m_Params[d.param];
        EXPECT_EQ(v.x, d.value.x) << d.param;
        EXPECT_EQ(v.y, d.value.y) << d.param;
        EXPECT_EQ(v.z, d.value.z) << d.param;
        EXPECT_EQ(v.w, d.value.w) << d.param;
    }
    delete world;
}

TEST_F(TerrainWorldTest, InitializeStartsBothThreadsAndShutdownTwiceFreesNothingTwice)
{
    LogLines log;
    TerrainWorld* world = NewWorld();
    // A missing target is logged as an error but is not fatal: both threads start and the world is
    // listed all the same.
    ASSERT_TRUE(world->Initialize()) << "no 'POST' target does not stop it";
    EXPECT_TRUE(log.Has("ERROR: Failed to initialize postscene render target"));
    EXPECT_TRUE(world->HasCullThread());
    EXPECT_TRUE(world->HasPhysicsThread());
    EXPECT_EQ(world->GetNumConsoleCommands(), 1);
    EXPECT_NE(ConCommand::Find("SetCSM"), nullptr);
    EXPECT_TRUE(Listed(world));

    // The cull thread answers a collect into the other buffer.
    const int32_t before = world->GetRenderViewFrame();
    // There are two view frames. The first collect fills frame 0 and makes it the collected one,
    // so the index of the render frame must have changed.
    ASSERT_TRUE(world->CollectAndWait(5000));
    EXPECT_EQ(world->GetNumCollects(), 1u);
    EXPECT_EQ(world->GetCollectViewFrame(), 0);
    EXPECT_NE(world->GetRenderViewFrame(), before);
    EXPECT_EQ(world->GetViewFrame(0).m_Visible.GetCount(TERRVIS_STATIC_CHANNEL), 0);
    EXPECT_EQ(world->GetViewFrame(0).m_OutsideView, 1) << "no room holds the eye";

    world->Shutdown();
    EXPECT_TRUE(log.Has("Start physics thread"));
    EXPECT_TRUE(log.Has("Physics thread stopped"));
    EXPECT_FALSE(world->HasCullThread());
    EXPECT_FALSE(world->HasPhysicsThread());
    EXPECT_EQ(world->GetNumConsoleCommands(), 0);
    EXPECT_EQ(ConCommand::Find("SetCSM"), nullptr);
    EXPECT_FALSE(Listed(world));
    // Without a cull thread there is nobody to answer, so the call has to return false at once and
    // not wait.
    EXPECT_FALSE(world->CollectAndWait(0));

    // Each call logs its line, hence the count of 2, but the second finds the threads, the command
    // and the list entry already gone.
    world->Shutdown();
    EXPECT_EQ(log.Count("TerrainWorld::Shutdown..."), 2);
    delete world; // runs Shutdown a third time
}

// A room whose plane tree holds everything in its box (or, without nodes, nothing).
void MakeRoom(VisibleArea& room, const Box3& box, bool withTree, uint32_t group)
{
    // The group is copied into the room so that a test can tell from the camera's group which room
    // was chosen.
    room.m_Box = box;
    room.m_OcclusionGroup = group;
    if (!withTree)
        return;
    // With a zero normal and a distance of -1 the plane gives 0x + 0y + 0z - 1 = -1 at every
    // point, so the answer does not depend on where the eye is.
    room.m_Planes = new TWorldFloat4[1]{{0.0f, 0.0f, 0.0f, -1.0f}}; // every point behind it
    room.m_NumPlanes = 1;
    // A single node with the room's own bounds is the smallest tree there is; the box decides how
    // far the room reaches.
    room.m_Nodes = new VisAreaNode[1];
    room.m_Nodes[0].BoxMin = box.min;
    room.m_Nodes[0].BoxMax = box.max;
    room.m_NumNodes = 1;
}

TEST_F(TerrainWorldTest, TheCollectFindsTheRoomThatHoldsTheEye)
{
    TerrainWorld* world = NewWorld();
    world->Initialize();
    world->m_QuadTree = new QuadTree();
    world->m_VisAreas = new VisibleArea[3];
    world->m_NumVisAreas = 3;
    const Box3 around{{-5, -5, -5}, {5, 5, 5}};
    // The groups 7, 8 and 9 are all different, so the group found names the room. Rooms 1 and 2
    // share one box around the eye, and only the plane tree tells them apart: a search by box
    // alone could stop at room 1.
    MakeRoom(world->m_VisAreas[0], Box3{{20, 0, 0}, {30, 5, 5}}, true, 7); // elsewhere
    MakeRoom(world->m_VisAreas[1], around, false, 8);                      // its box only
    MakeRoom(world->m_VisAreas[2], around, true, 9);
    // The rooms at the eye come from the rooms' channel of the quad tree.
    ASSERT_TRUE(world->m_QuadTree->CreateTree(512.0f, 512.0f, -100.0f, 100.0f, 16));
    // The rooms go in after CreateTree and before the collect. A room that is not in the tree
    // would not be found, whatever its box.
    for (int32_t i = 0; i < 3; ++i)
        world->m_VisAreas[i].InsertIntoQuadTree(world->m_QuadTree);
    ViewFrame& next = world->GetViewFrame(0);
    // The eye must be set before the collect, which reads it on the cull thread. (1, 2, 3) lies
    // inside the box from -5 to 5.
    next.m_Camera.SetPosition(Vector3(1, 2, 3));
    ASSERT_TRUE(world->CollectAndWait(5000));
    EXPECT_EQ(next.CameraArea, &world->m_VisAreas[2]);
    EXPECT_EQ(next.m_OutsideView, 0);
    EXPECT_EQ(world->m_CameraAreaGroup, 9);
    // The eye's box reaches 2.5 to either side of y = 2, so from -0.5 to 4.5.
    EXPECT_EQ(world->m_EyeBox.min.y, -0.5f);
    EXPECT_EQ(world->m_EyeBox.max.y, 4.5f);

    // Outdoors: no room, and the outside view when the world culls outdoors.
    ViewFrame& other = world->GetViewFrame(1);
    // The second collect fills the other frame, so the camera is set there. x = 100 lies beyond
    // every room, as the farthest one ends at 30, and the group falls back to -1.
    other.m_Camera.SetPosition(Vector3(100, 0, 0));
    ASSERT_TRUE(world->CollectAndWait(5000));
    EXPECT_EQ(other.CameraArea, nullptr);
    EXPECT_EQ(other.m_OutsideView, 1);
    EXPECT_EQ(world->m_CameraAreaGroup, -1);
    delete world;
}

TEST_F(TerrainWorldTest, TwoWorldsAreListedAndShuttingOneDownRemovesOnlyIt)
{
    TerrainWorld* a = NewWorld();
    TerrainWorld* b = NewWorld();
    a->Initialize();
    b->Initialize();
    EXPECT_TRUE(Listed(a));
    EXPECT_TRUE(Listed(b));
    // The console command and the debug list are shared by name and by object, so shutting a down
    // must leave b's entry in place.
    a->Shutdown();
    EXPECT_FALSE(Listed(a));
    EXPECT_TRUE(Listed(b));
    delete a;
    delete b;
    // b was never shut down by hand; deleting it does that and takes it off the list.
    EXPECT_TRUE(GetTerrainWorldDebugOutput()->GetObjects().empty());
}

TEST_F(TerrainWorldTest, SuspendedThreadsAreResumedOnceAndShutDownWithoutHanging)
{
    TerrainWorld* world = NewWorld();
    world->Initialize();
    world->ResumeThreads(1); // nothing suspended: nothing happens
    EXPECT_EQ(world->GetFlags() & TWF_THREADS_SUSPENDED, 0u);
    // Bit 1 parks the threads here, and the flag stays set until a resume that carries bit 1. A
    // second suspend must not wait for a thread that is already parked, or it would hang.
    world->SuspendThreads(1 | 2);
    world->SuspendThreads(1); // already parked: does not wait again
    EXPECT_NE(world->GetFlags() & TWF_THREADS_SUSPENDED, 0u);
    world->ResumeThreads(2); // bit 2 releases nothing
    EXPECT_NE(world->GetFlags() & TWF_THREADS_SUSPENDED, 0u);
    world->ResumeThreads(1);
    EXPECT_EQ(world->GetFlags() & TWF_THREADS_SUSPENDED, 0u);
    // A cleared flag alone does not prove that the thread runs again; an answered collect does.
    ASSERT_TRUE(world->CollectAndWait(5000)) << "the resumed thread collects again";
    world->SuspendThreads(1);
    delete world; // shut down while parked
}

TEST_F(TerrainWorldTest, TheRefractionTargetIsTheSimpleTargetUnlessASizeIsSet)
{
    // The target is registered before any world is initialised, because Initialize is when a world
    // picks up its targets.
    RenderTest::FakeTarget* simple = new RenderTest::FakeTarget(64, 48, false, TWorldTag("SIMP"));
    m_Server->AddRenderTarget(simple);
    {
        TerrainWorld* world = NewWorld();
        world->Initialize();
        EXPECT_EQ(world->GetSimpleTarget(), simple);
        EXPECT_EQ(world->GetRefractionTarget(), simple);
        delete world;
    }
    ConVar* size = ConVar::Find("r_refrtexsize");
    ASSERT_NE(size, nullptr);
    // The variable outlives this test, so it is put back to 0 below; the test of the defaults
    // expects to find 0.
    size->SetInt(32);
    {
        TerrainWorld* world = NewWorld();
        world->Initialize();
        ASSERT_NE(world->GetRefractionTarget(), nullptr);
        EXPECT_NE(world->GetRefractionTarget(), simple);
        EXPECT_EQ(world->GetRefractionTarget(), g_TWorldGlobals.RefractionTarget);
        delete world;
    }
    size->SetInt(0);
    // The refraction target belongs to the globals and survives the world that had it made. The
    // third world therefore starts with one at hand and must still choose the simple target.
    ASSERT_NE(g_TWorldGlobals.RefractionTarget, nullptr);
    {
        TerrainWorld* world = NewWorld();
        world->Initialize();
        EXPECT_EQ(world->GetRefractionTarget(), simple) << "the shared target is used only with a size";
        delete world;
    }
    // Taken out of the server before the test gives up its reference, so the server does not keep
    // a pointer to a released target.
    m_Server->RemoveRenderTarget(simple);
    simple->Release();
}

// The world's console command takes its value names in any letter case; an unknown name, or a
// split value without both numbers, changes nothing and prints nothing.
TEST_F(TerrainWorldTest, SetCsmNamesInAnyCaseAndIgnoresWhatItDoesNotKnow)
{
    TerrainWorld* world = NewWorld();
    // The world is deliberately left uninitialised: Initialize would register a SetCSM of its own.
    // The world is passed as user data, which is how the handler finds the splitter to change.
    ConCommand command("SetCSM", &TWorldSetCSM, nullptr, world);
    TWorldUtility::ShadowSpliter& s = world->m_ShadowSpliter;
    // The values before the commands, to show that an index without a value leaves them as they
    // were.
    const float bias3 = s.Biases[3], factor3 = s.Factors[3];
    LogLines log;
    ConCommand::Execute("SetCSM DepthSlope 3", nullptr);
    EXPECT_FLOAT_EQ(s.DepthSlope, 3.0f);
    ConCommand::Execute("SetCSM LAMBDA 0.75", nullptr);
    EXPECT_FLOAT_EQ(s.Lambda, 0.75f);
    ConCommand::Execute("SetCSM Bias 2 0.125", nullptr);
    EXPECT_FLOAT_EQ(s.Biases[2], 0.125f);
    ConCommand::Execute("SetCSM bias 3", nullptr);
    EXPECT_FLOAT_EQ(s.Biases[3], bias3);
    ConCommand::Execute("SetCSM factor 3", nullptr);
    EXPECT_FLOAT_EQ(s.Factors[3], factor3);
    ConCommand::Execute("SetCSM sharpness 9", nullptr);
    // Must be checked before the next command, since the log keeps growing and that command does
    // print the usage line. An unknown name with a value is ignored silently; a name with nothing
    // after it is too short and gets the usage.
    EXPECT_FALSE(log.Has("SetCSM <value name> <value>..")) << log.All();
    ConCommand::Execute("SetCSM lambda", nullptr);
    EXPECT_TRUE(log.Has("SetCSM <value name> <value>..")) << "too few values";
    delete world;
}

// The console variables declared beside the world, as the process starts with them.
TEST(TerrainWorldConsole, VariablesStartAtTheirDefaults)
{
    // These are process-wide, so this holds only as long as tests that change one of them put it
    // back.
    const struct
    {
        const char* name;
        int32_t value;
    } ints[] = {{"r_refrtexsize", 0}, {"r_refltexsize", 512}, {"r_maxdecalskinnedfaces", 2048}};
    for (const auto& v : ints)
    {
        const ConVar* var = ConVar::Find(v.name);
        ASSERT_NE(var, nullptr) << v.name;
        EXPECT_EQ(var->GetInt(), v.value) << v.name;
    }
    const ConVar* draw = ConVar::Find("r_drawworld");
    ASSERT_NE(draw, nullptr);
    EXPECT_FALSE(draw->GetBool()) << "the worlds' overlay starts off";
}

TEST_F(TerrainWorldTest, AFifthConsoleCommandIsRefusedAndFourStay)
{
    LogLines log;
    TerrainWorld* world = NewWorld();
    world->Initialize();
    // A lambda without captures converts to the plain function pointer the registration takes.
    auto handler = [](ParseArgs&, OutputDevice*, void*) -> int32_t { return 0; };
    // Initialize has already used one of the four places for SetCSM, so three more fit and the
    // fourth call here is the fifth command.
    EXPECT_TRUE(world->RegisterConsoleCommand("tw_test_a", handler, nullptr));
    EXPECT_TRUE(world->RegisterConsoleCommand("tw_test_b", handler, nullptr));
    EXPECT_TRUE(world->RegisterConsoleCommand("tw_test_c", handler, nullptr));
    EXPECT_FALSE(world->RegisterConsoleCommand("tw_test_d", handler, nullptr));
    EXPECT_EQ(world->GetNumConsoleCommands(), 4);
    EXPECT_EQ(ConCommand::Find("tw_test_d"), nullptr);
    EXPECT_TRUE(log.Has("m_NumConsoleCmds<MAX_CONSOLE_COMMANDS"));
    ASSERT_NE(ConCommand::Find("tw_test_a"), nullptr);
    // The world registers itself as the user data. For that reason deleting it must remove the
    // commands too, or a later call would reach a dead world.
    EXPECT_EQ(ConCommand::Find("tw_test_a")->GetUserData(), world);
    delete world;
    EXPECT_EQ(ConCommand::Find("tw_test_a"), nullptr);
}

TEST_F(TerrainWorldTest, InterfaceSlotsWithoutContentAnswerNone)
{
    TerrainWorld* world = NewWorld();
    world->Initialize();
    // The calls go through the interface, as a caller that knows nothing of the terrain world
    // would make them.
    IWorld* w = world;

    // Every thread slot has its own trace service; there are four.
    for (uint32_t slot = 0; slot < 4; ++slot)
    {
        // The cast checks the concrete type, and the two checks after it that the service is bound
        // to its own slot and to this world. The slot just past the last, 4, gives null.
        auto* tracer = dynamic_cast<TWorldTraceCollision*>(w->GetTraceContext(slot));
        ASSERT_NE(tracer, nullptr);
        EXPECT_EQ(tracer->GetThreadSlot(), int32_t(slot));
        EXPECT_EQ(tracer->GetWorld(), world);
    }
    EXPECT_EQ(w->GetTraceContext(4), nullptr);
    EXPECT_EQ(w->GetPhysicsManager(), TPhysicsManager::m_Sg);

    // Handles of nothing find nothing.
    EXPECT_FALSE(w->IsPointInArea(VESK_INVALID, Vector3(0, 0, 0)));
    EXPECT_FALSE(w->IsPointInArea(0, Vector3(0, 0, 0)));
    EXPECT_FALSE(w->IsPortalOpen(0x12345678u));
    EXPECT_FALSE(w->GetPortalInfo(0x12345678u, nullptr));
    EXPECT_EQ(w->Unsupported0(1, 2), int32_t(VESK_INVALID));
    // These three have no result to check; they only have to return.
    w->Unused0(1, 2);
    w->Unused1(1);
    w->Unused2();

    // The cull option and the default mask.
    w->SetCullOption(0, 1);
    EXPECT_EQ(w->GetCullOption(0), 1);
    w->SetCullOption(1, 1);
    EXPECT_EQ(w->GetCullOption(1), 0);

    // Update with flags 0 only records the time and, the first time, the thread.
    w->Update(12.5f, 0.02f, 0);
    EXPECT_EQ(world->GetWorldTime(), 12.5f);
    // The test calls Update itself, so the recorded thread must be the one running the test.
    EXPECT_EQ(world->GetBaseThreadId(), os::GetCurrentThreadId());
    delete world;
}

TEST_F(TerrainWorldTest, AHandleOfAnotherWorldsRoomOrPortalIsRefused)
{
    TerrainWorld* a = NewWorld();
    TerrainWorld* b = NewWorld();
    // The portal is a plain local that belongs to neither world; the handle depends only on a's
    // table. b has an empty table and must refuse the id.
    VisPortal portal;
    portal.m_Flags = VisPortal::F_OPEN;
    const WorldHandle handle = a->GetPortalHandle(&portal);
    EXPECT_TRUE(a->IsPortalOpen(handle));
    EXPECT_FALSE(b->IsPortalOpen(handle)) << "b never issued it";
    // Removing the pointer ends the handle although the portal itself still exists and is still
    // open.
    a->m_PortalHandles.Remove(&portal);
    EXPECT_FALSE(a->IsPortalOpen(handle)) << "stale";
    delete a;
    delete b;
}

TEST_F(TerrainWorldTest, NodeVelocityRecordsComeAndGo)
{
    TerrainWorld* world = NewWorld();
    INode node;
    // Starts with values other than zero, so the zero below proves that the call writes its result
    // even for a node without a record.
    Vector3 out(9, 9, 9);
    world->GetNodeLinearVelocity(&node, out);
    EXPECT_EQ(out.x, 0.0f);
    world->SetNodeLinearVelocity(&node, Vector3(1, 2, 3));
    world->SetNodeAngularVelocity(&node, Vector3(0, 4, 0));
    // Linear and angular velocity of one node share a record, so two calls count as one.
    EXPECT_EQ(world->m_NumPhysicsExInfo, 1);
    world->GetNodeLinearVelocity(&node, out);
    EXPECT_EQ(out.z, 3.0f);
    world->SetNodeLinearVelocity(&node, Vector3(0, 0, 0));
    EXPECT_EQ(world->m_NumPhysicsExInfo, 1) << "the angular velocity keeps the record";
    world->SetNodeAngularVelocity(&node, Vector3(0, 0, 0));
    // 0xFF in the node marks that it has no record. It is set only once both vectors are zero;
    // clearing the linear one alone was not enough.
    EXPECT_EQ(node.m_ForceSlot, 0xFF) << "both vectors zero free the record";
    EXPECT_EQ(world->m_PhysicsExInfo[0].Used, 0u);

    // Physics controller changes queue for the hand-off: kind 0 only.
    world->AddPhysicsNode(1, &node, nullptr);
    EXPECT_EQ(world->m_NodeCommands.Size(), 0u);
    world->AddPhysicsNode(0, &node, nullptr);
    EXPECT_EQ(world->m_NodeCommands.Size(), 1u);
    // Shutdown drops commands that were never handed off, so nothing keeps pointing at the node, a
    // local of this test.
    world->Shutdown();
    EXPECT_EQ(world->m_NodeCommands.Size(), 0u);
    delete world;
}

// The shadow manager is shared by every world; the light passes leave it the eye of the world
// that drew them. A world that goes takes its eye back, so the next world's casters never read it.
TEST_F(TerrainWorldTest, AWorldThatGoesLeavesTheSharedShadowManagerNothingOfItsOwn)
{
    ASSERT_NE(s_ShadowManager, nullptr);
    const Vector3 elsewhere(1, 2, 3);
    // Run twice, once with the manager pointing into the world and once pointing elsewhere. A
    // world must clear only its own pointer: clearing blindly would take the eye of another world.
    for (const bool own : {true, false})
    {
        TerrainWorld* world = NewWorld();
        ASSERT_NE(world, nullptr);
        // Set by hand because the world is never initialised here.
        world->m_ShadowManager = s_ShadowManager;
        s_ShadowManager->m_CameraPosition = own ? &world->m_FrameEye : &elsewhere;
        world->Shutdown();
        delete world;
        EXPECT_EQ(s_ShadowManager->m_CameraPosition, own ? nullptr : &elsewhere) << own;
    }
    // The last pass leaves the manager pointing at a local of this test, so it is cleared before
    // that goes out of scope.
    s_ShadowManager->m_CameraPosition = nullptr;
}

// ---- The creator and the globals -------------------------------------------------------------

TEST_F(TerrainWorldTest, GlobalsAreMadeOnceAndReleasedOnce)
{
    TextureCUBE* map0 = g_TWorldGlobals.IndirectionMaps[0];
    ASSERT_NE(map0, nullptr);
    ASSERT_NE(g_TWorldGlobals.IndirectionMaps[1], nullptr);
    ASSERT_NE(s_ParticleRender, nullptr);
    ASSERT_NE(s_ShadowManager, nullptr);
    EXPECT_TRUE(m_Server->IsRestorableResourceRegistered(&g_TerrainWorldCreator));
    // SetUp has already made the globals. A repeated call reports success but keeps the same map,
    // so pointers held elsewhere stay good.
    EXPECT_TRUE(g_TerrainWorldCreator.InitWorldGlobals());
    EXPECT_EQ(g_TWorldGlobals.IndirectionMaps[0], map0) << "the second call does nothing";

    g_TerrainWorldCreator.ReleaseWorldGlobals();
    EXPECT_EQ(g_TWorldGlobals.IndirectionMaps[0], nullptr);
    EXPECT_EQ(s_ParticleRender, nullptr);
    EXPECT_EQ(s_ShadowManager, nullptr);
    EXPECT_FALSE(m_Server->IsRestorableResourceRegistered(&g_TerrainWorldCreator));
    g_TerrainWorldCreator.ReleaseWorldGlobals(); // without globals: nothing
    EXPECT_EQ(g_TWorldGlobals.Initialized, false);

    // The data builder's programs are all there and compile, every key variant included.
    LogLines log;
    // Making the globals again after a release must work completely. The log starts just before,
    // so it covers this one run only.
    ASSERT_TRUE(g_TerrainWorldCreator.InitWorldGlobals());
    EXPECT_FALSE(log.Has("Failed to init")) << log.All();
    for (int32_t i = 0; i < NUM_TABLE_FILTER_KEYS; ++i)
    {
        EXPECT_NE(g_TWorldGlobals.TableFilterShaders[i], nullptr) << i;
        EXPECT_NE(g_TWorldGlobals.TableFilterLerpShaders[i], nullptr) << i;
    }
    for (PixelShader* dof : g_TWorldGlobals.DepthOfFieldShaders)
        EXPECT_NE(dof, nullptr);
    EXPECT_NE(g_PostVertexShader, nullptr);
    EXPECT_NE(g_SSAOShader, nullptr) << "the headless device has pixel shader 3.0";
    EXPECT_NE(g_TWorldGlobals.SSAOVShader, nullptr);
}

// A device that reports pixel shader 2.0 only.
class TerrainWorldLowEndTest : public TerrainWorldTest
{
protected:
    void SetUp() override
    {
        // The adapter has to be scripted before the base SetUp starts the server, since the
        // globals choose their shaders by what the device reports. In Direct3D 9's version word
        // 0xFFFF0200 means pixel shader 2.0; 3.0 would be 0xFFFF0300.
        Gpu::ScriptedAdapter adapter;
        adapter.modes = {{1280, 720, 60, D3DFMT_X8R8G8B8}};
        adapter.scriptShaderCaps = true;
        adapter.pixelShaderVersion = 0xFFFF0200u;
        Gpu::SetScriptedAdapters({adapter});
        TerrainWorldTest::SetUp();
    }
};

TEST_F(TerrainWorldLowEndTest, NoAmbientOcclusionBelowPixelShader3)
{
    EXPECT_EQ(g_SSAOShader, nullptr);
    EXPECT_EQ(g_TWorldGlobals.SSAOVShader, nullptr);
    EXPECT_EQ(g_TWorldGlobals.SSAOFilterTexture, nullptr);
    // The ordinary shader is still there, so the null pointers above come from the shader version
    // and not from globals that failed to be made.
    EXPECT_NE(g_SimpleTexturePShader, nullptr);
}

// Reads one texel of a face of an indirection map (red, green), straight from the device's copy.
std::pair<uint16_t, uint16_t> Texel(TextureCUBE* map, int32_t face, int32_t x, int32_t y)
{
    const IDirect3DSurface9* surface = map->m_pCubeTexture->Level(uint32_t(face), 0);
    if (surface == nullptr)
        return {0, 0};
    // Rows are stepped by the pitch in bytes, which may be larger than the width times the texel
    // size.
    const auto* row = reinterpret_cast<const uint16_t*>(surface->Bits() + size_t(y) * size_t(surface->Pitch()));
    // Each texel holds two 16-bit values, so texel 255 is read from elements 510 and 511.
    return {row[x * 2], row[x * 2 + 1]};
}

TEST_F(TerrainWorldTest, IndirectionMapsHoldTheAtlasCoordinatesAndComeBackAfterADeviceReset)
{
    // The formula has its own tests above, so it can serve as the reference here; this test is
    // about what reaches the texture.
    auto expected = [](int32_t map, int32_t face, int32_t x, int32_t y) {
        std::pair<uint16_t, uint16_t> t;
        ComputeIndirectionTexel(map, face, x, y, t.first, t.second);
        return t;
    };
    ASSERT_EQ(g_TWorldGlobals.IndirectionMaps[0]->GetTextureWidth(), 256);
    ASSERT_EQ(g_TWorldGlobals.IndirectionMaps[1]->GetTextureWidth(), 128);
    // The texel is off the diagonal, so a map written with x and y swapped would not match.
    EXPECT_EQ(Texel(g_TWorldGlobals.IndirectionMaps[0], 3, 255, 0), expected(0, 3, 255, 0));
    EXPECT_EQ(Texel(g_TWorldGlobals.IndirectionMaps[1], 5, 64, 127), expected(1, 5, 64, 127));

    // The maps may be different objects after the reset, so the globals are read again and no
    // pointer is kept across it.
    ASSERT_TRUE(m_Server->ResetDevice());
    ASSERT_NE(g_TWorldGlobals.IndirectionMaps[0], nullptr);
    ASSERT_NE(g_TWorldGlobals.IndirectionMaps[1], nullptr);
    EXPECT_EQ(Texel(g_TWorldGlobals.IndirectionMaps[0], 3, 255, 0), expected(0, 3, 255, 0));
    EXPECT_EQ(Texel(g_TWorldGlobals.IndirectionMaps[1], 5, 64, 127), expected(1, 5, 64, 127));
}

TEST_F(TerrainWorldTest, RenderSwitchesAndRenderSettings)
{
    WorldCreator* creator = g_DefaultWorldCreator;
    // All three switches start on.
    for (int32_t kind = 0; kind < 3; ++kind)
        EXPECT_TRUE(creator->GetRenderSwitch(kind));
    creator->SetRenderSwitch(1, 0);
    // A number outside 0 to 2 is ignored when set and reads as off, so a wrong index cannot change
    // a neighbouring switch.
    creator->SetRenderSwitch(7, 0); // ignored
    EXPECT_FALSE(creator->GetRenderSwitch(1));
    EXPECT_TRUE(creator->GetRenderSwitch(2));
    EXPECT_FALSE(creator->GetRenderSwitch(7));
    EXPECT_FALSE(creator->GetRenderSwitch(3)) << "three switches, 0 to 2";
    EXPECT_FALSE(creator->GetRenderSwitch(-1));
    // Any value but zero turns a switch on. It also leaves the shared creator with switch 1 on
    // again for the tests that follow.
    creator->SetRenderSwitch(1, 5);
    EXPECT_TRUE(creator->GetRenderSwitch(1));
    creator->ResetRenderSettings();
}

} // namespace
