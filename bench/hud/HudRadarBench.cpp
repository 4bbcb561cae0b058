// One in-game HUD frame at 1280 x 720 in instinct mode with every widget the game shows there: the
// crosshair with its ring, player messages, the sense marks (64 labels), the radar over 256
// candidate guards (32 view cones), health and energy, the tip window, the subtitle, the key
// hints, the objective notice, the weapon panel with its prompt and the danger indicator; through
// the HUD's Process on the software device, against replaying the same UI-server calls, recorded
// from that frame through the HUD's drawing seam, straight on the UI server. Counter: ratio = the
// frame's time / the replay's (the goal is at most 1.5). Both sides are checked: the frame drew
// something, and the replay drew as many faces.
#include "Client/app/AI_IActor.h"
#include "Client/tests/AIActorDouble.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/app/CameraObject.h"
#include "Client/hud/Hud.h"
#include "Client/hud/HudPanels.h"
#include "Client/hud/HudRadarShared.h"
#include "Client/player/ActorControl.h"
#include "Client/app/Level.h"
#include "Client/app/LevelMap.h"
#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "ImageWriter.h"
#include "Input/InputServer.h"
#include "Platform/window/Window.h"
#include "RenderSystem/RenderServer.h"
#include "UI/ConVar.h"
#include "UI/UIServer.h"
#include "World/ITraceCollision.h"
#include "World/SimpleWorld.h"
#include "World/VmfNode.h"
#include "resvault/resvault.h"
#include "ui/HudWriters.h"
#include "ui/UIWriters.h"

#include "../BenchTiming.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace
{

// The levels here make their player controls through the maker the game registers.
const bool g_LevelControls = (Vesk::kavrel::RegisterLevelControls(), true);

using namespace Vesk;

// The window, the display mode and the camera's aspect ratio all take these, so the projection
// fits the back buffer: 1280 / 720 is about 1.78.
constexpr uint32_t kWidth = 1280, kHeight = 720;
// MakeLevel spreads these over 32 distances, so 256 guards put eight on each; a count that is no
// multiple of 32 would leave the rings uneven.
constexpr int32_t kGuards = 256;
constexpr int32_t kSenseMarks = 64;

// A guard's AI side: its awareness, alert level and view toward the player.
using GuardAI = test::AIActorDouble;

// Stands in for the world's spatial query: it keeps a flat list of nodes and hands them out
// without looking at where they are.
class Trace : public ITraceCollision
{
public:
    // The box, the filter and the other numbers are ignored, so a caller gets each listed node but
    // the excluded one, in the order they were added. Nodes past the capacity are dropped and the
    // count returned never exceeds it; with a capacity of 0 nothing is written to out.
    int32_t CollectObjects(const Box3&, void** out, int32_t capacity, int32_t, const void* exclude, int32_t,
                           const TraceFilter*) override
    {
        int32_t n = 0;
        for (INode* node : nodes)
            if (node != exclude && n < capacity)
                out[n++] = node;
        return n;
    }
    // Not owned: these point at the guards' model nodes, which live in Scene::guards. The player's
    // node is not added.
    std::vector<INode*> nodes;
};

// A world without map data: queries go to the one Trace whatever the context number, and
// parameters are answered from constants.
class World : public SimpleWorld
{
public:
    ITraceCollision* GetTraceContext(uint32_t) override { return &trace; }
    // Parameter 17 reads as 1 and each other number as 0; a null out is accepted and left alone.
    void GetParam(int32_t number, float* out) override
    {
        if (out != nullptr)
            *out = number == 17 ? 1.0f : 0.0f;
    }
    Trace trace;
};

// The host callback set in MakeLevel captures nothing, so it reads the level from here. Scene owns
// the level; this is a plain copy of the pointer.
kavrel::Level* g_Level = nullptr;

// A name with no registered variable is passed over silently, so the bench still runs where a
// setting does not exist.
void SetVar(const char* name, bool value)
{
    if (ConVar* v = ConVar::Find(name))
        v->SetBool(value);
}

// The servers, the HUD's data and a level of guards round the player.
struct Scene
{
    // Builds things in the order they depend on each other and sets ok as its last step. A failed
    // step returns early with ok still false; the object then counts as constructed, so the
    // destructor runs and must cope with the pointers that are still null.
    Scene()
    {
        // The folder may be left from an earlier run: create_directories accepts existing ones and
        // the files below are written over.
        dir = std::filesystem::path(VESK_BENCH_TMP_DIR) / "hud_radar";
        std::filesystem::create_directories(dir / "Shaders");
        std::filesystem::create_directories(dir / "Textures");
        std::filesystem::create_directories(dir / "ui");
        // Without overwrite_existing, copy_file would throw on a second run, where the shaders are
        // already in place.
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(VESK_SOURCE_DIR) /
                                                                 "tools/databuilder/shaders"))
            std::filesystem::copy_file(e.path(), dir / "Shaders" / e.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        // One plain white 8 x 8 image serves as font, cursor and sprite atlas, so the widgets draw
        // their quads without any game art.
        Write("Textures/white.tga",
              imagewriter::Tga(8, 8, [](uint32_t, uint32_t, uint32_t, uint32_t) { return 0xFFFFFFFFu; }));
        root = new RootServer();
        VFS_AddRootPath((dir.string() + "/").c_str());
        root->SetRootPath("vs", "Shaders\\");
        root->SetRootPath("ps", "Shaders\\");
        root->SetRootPath("textures", "Textures\\");
        root->SetRootPath("ui", "ui\\");
        root->SetRootPath("shadercache", (dir.string() + "/user/").c_str());
        // The load buffer belongs to the process, not to this scene, so it is made only if nobody
        // has done so, and the destructor leaves it alone.
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1u << 22);
        SetVar("r_shadercache", false);
        SetVar("r_shaderusecache", false);
        SetVar("r_use_ps2a", true);
        window::RegisterClassEx("HudBench", window::DefWindowProc);
        hwnd = window::CreateWindow("HudBench", "hud bench", window::WS_CAPTION, window::CW_USEDEFAULT,
                                    window::CW_USEDEFAULT, int32_t(kWidth), int32_t(kHeight));
        server = new RenderServer(hwnd);
        const DisplayModeRequest mode = {kWidth, kHeight, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 0};
        if (!server->Initialize(nullptr, -1) || !server->SetDisplayMode(&mode, hwnd, 0, RenderServer::VF_WINDOWED))
            return;
        input = new InputServer();
        ui = new ui::Server();
        if (!ui->Initialize())
            return;
        // The data is written between the two initializations: WriteHudData needs a started UI
        // server to take the strings, and hud::Initialize opens the ui.veskvs that it writes.
        ui::g_sgUI = ui;
        WriteHudData();
        if (!hud::Initialize("ui\\ui.veskvs"))
            return;
        MakeLevel();
        ShowWidgets();
        ok = true;
    }
    // The level and the HUD hold plain pointers to members of this scene, so those are cut first,
    // then the level goes, then the guards, and at last the servers in the reverse of the order
    // they were made: UI, input, renderer, window, root.
    ~Scene()
    {
        // The weapon and its template are members here, so the HUD lets go of the weapon, and the
        // weapon of its template, before either is destroyed.
        hud::s_WeaponItem = nullptr;
        pistol.m_Template = nullptr;
        hud::Shut();
        hud::s_Host = hud::Host();
        if (level != nullptr)
        {
            // Empties the actor list before the level goes, since the player and the guards belong
            // to the scene. The next link is read first because the removed entry's links are
            // cleared in the same step.
            for (ListStruct* l = level->m_Actors.BeginIt; l != nullptr;)
            {
                ListStruct* next = l->NextIt;
                level->m_Actors.Remove(l);
                l->NextIt = l->PrevIt = nullptr;
                l = next;
            }
            // The control still points at the player, and the level at the camera and the world;
            // all three are scene members that the level must not reach while it is destroyed.
            level->m_PlayerControls.As<kavrel::ActorControl>(0).m_ControlActor = nullptr;
            level->m_ActiveCamera = nullptr;
            level->m_World = nullptr;
            // The map came from new in MakeLevel and is given up through Release. It is null when
            // the constructor returned before MakeLevel had set it.
            if (level->m_Map != nullptr)
                level->m_Map->Release();
            level->m_Map = nullptr;
        }
        // The level goes before the guards, whose nodes and AI sides it could reach until now.
        level.reset();
        guards.clear();
        ui::g_sgUI = nullptr;
        delete ui;
        delete input;
        if (server != nullptr)
            server->Release();
        window::DestroyWindow(hwnd);
        delete root;
    }
    // The path is relative to the scene's folder and its parent directory must exist already.
    // Binary mode keeps the font and script bytes free of newline conversion.
    void Write(const std::string& relative, const std::string& bytes)
    {
        std::ofstream(dir / relative, std::ios::binary) << bytes;
    }
    void WriteHudData()
    {
        uiwriters::FontDesc f;
        f.lineHeight = 10;
        f.baseline = 8;
        for (size_t i = 0; i < f.glyphs.size(); ++i)
        {
            // Glyph i stands for character i + 32 and takes an 8 x 8 cell of a 16-column, 128 x
            // 128 grid. For 'A' (65), i is 33, the column 1 and the row 4, so cx = 8 and cy = 32;
            // u runs from 8/128 = 0.0625 to 14/128, v from 32/128 = 0.25 to 40/128.
            const uint32_t c = uint32_t(i) + 32, cx = (c % 16) * 8, cy = (c / 16) * 8;
            f.glyphs[i] = {6, 8, 0, 8, 7, float(cx) / 128.0f, float(cy) / 128.0f, float(cx + 6) / 128.0f,
                           float(cy + 8) / 128.0f};
        }
        Write("ui/hud.vfnt", uiwriters::FontFile(f));
        // The font file written just above is named here by its path in the virtual file system,
        // with a backslash, while Write takes the disk path.
        const hudwriters::FontBlock font{"ui\\hud.vfnt", "textures:white.tga"};
        hudwriters::CursorBlock cursor;
        cursor.texture = "textures:white.tga";
        Write("ui/ui.veskvs", hudwriters::UiConfigFile({font, font, font, font}, {cursor}));
        Write("ui/hud_sprites.veskvs",
              hudwriters::SpriteFile(
                  hudwriters::AtlasSprites(hudwriters::HudSpriteNames(), "textures:white.tga", 16, 256, {})));
        VScriptSave::Block strings{VScriptSave::Block::Root{}};
        hudwriters::AddHudStrings(strings, hudwriters::NumberedHudStrings(int32_t(hud::HUD_NUM_STRINGS)));
        Write("ui/strings.veskvs", uiwriters::VScriptBytes(strings));
        // The strings are read back through the script loader and given to the UI server here, so
        // their file has to be on disk first.
        VScript script;
        if (script.Load("ui\\strings.veskvs"))
            ui->LoadLocalStrings(script.GetRootBlock());
    }
    // Puts an actor into the world through its own model node: linked to the world, moved to p and
    // stamped with the world's current frame counter.
    void Place(kavrel::BaseActor& actor, const Vector3& p)
    {
        VmfNode& node = actor.GetModelNode();
        actor.m_Node = &node;
        node.m_World = &world;
        node.m_LocalMatrix.SetTranslationPart(p);
        node.SetDrawFrame(world.GetFrameCounter());
    }
    void MakeLevel()
    {
        level = std::make_unique<kavrel::Level>();
        g_Level = level.get();
        hud::s_Host.activeLevel = [] { return g_Level; };
        level->m_World = &world;
        level->m_NumPlayers = 1;
        // Set before the first Place, which copies the counter into each node; a later change
        // would leave the nodes stamped with an older frame.
        world.SetFrameCounter(3);
        Place(player, Vector3(0.0f, 0.0f, 0.0f));
        player.SetFlag(kavrel::BaseActor::F_PLAYER, true);
        level->m_PlayerControls.As<kavrel::ActorControl>(0).m_ControlActor = &player;
        level->m_Actors.AddTail(&player);
        // The camera stands 30 units behind the player and 10 above. The marks below lie at z of
        // 10 and more, well between the near and far planes of 1 and 2000.
        camera.GetCamera()->SetPosition(Vector3(0.0f, 10.0f, -30.0f));
        camera.GetCamera()->SetProjection(1.2f, float(kWidth) / float(kHeight), 1.0f, 2000.0f);
        level->m_ActiveCamera = &camera;
        // The guards on rings round the player: the nearer ones inside the disc, the rest on its rim.
        ais.resize(kGuards);
        for (int32_t i = 0; i < kGuards; ++i)
        {
            guards.emplace_back(std::make_unique<kavrel::BaseCombatActor>());
            kavrel::BaseCombatActor& g = *guards.back();
            // Each guard turns about 137.5 degrees on from the last, so neighbours in the list do
            // not line up, and the distance steps by 14 from 20 to 454. Guard 33 has 33 % 32 = 1
            // and so stands at 34.
            const float a = float(i) * 2.3999632f, r = 20.0f + float(i % 32) * 14.0f;
            Place(g, Vector3(std::sin(a) * r, 0.0f, std::cos(a) * r));
            // The states are mixed so that the radar meets different cases: guards 0, 3, 6 and so
            // on are unaware, 86 of the 256, and the alert level cycles through 0 to 3.
            ais[size_t(i)].aware = i % 3 != 0;
            ais[size_t(i)].alert = i % 4;
            ais[size_t(i)].direction = Vector3(std::cos(a), 0.0f, std::sin(a));
            ais[size_t(i)].angle = 1.2f;
            // The guard keeps a pointer into ais, which was given its full size before the loop;
            // growing it later would leave these pointers dangling.
            g.m_AIActor = &ais[size_t(i)];
            g.m_UniqueID = 0x47000000u + uint32_t(i);
            level->m_Actors.AddTail(&g);
            // Place has set m_Node by now. The guard is entered twice, in the level's actor list
            // and in the trace's nodes, so both ways of finding it agree.
            world.trace.nodes.push_back(g.m_Node);
        }
        // 64 sense marks in front of the camera, and two open tasks with compass marks.
        auto* map = new kavrel::LevelMap(level.get());
        // The array and its count must match: the map has just the pointer and this number to go
        // by.
        map->m_SenseMarks = new kavrel::LevelMap::SenseMark[kSenseMarks];
        map->m_NumSenseMarks = kSenseMarks;
        for (int32_t i = 0; i < kSenseMarks; ++i)
        {
            kavrel::LevelMap::SenseMark& m = map->m_SenseMarks[i];
            // Eight columns from x = -21 to 21, eight rows from y = 2 to 16, and a depth of 10 to
            // 14. Mark 10 is column 2, row 1: x = 12 - 21 = -9, y = 4, z = 10.
            m.Position = Vector3(float(i % 8) * 6.0f - 21.0f, 2.0f + float(i / 8) * 2.0f, 10.0f + float(i % 5));
            m.Text = "MARK";
            // As a squared distance this is 1000 units, far beyond the few dozen between the
            // camera and the marks.
            m.ViewDistSq = 1e6f;
        }
        map->m_Marks = new kavrel::LevelMap::Mark[2];
        map->m_NumMarks = 2;
        for (int32_t i = 0; i < 2; ++i)
        {
            // The same id is given to the task added below; that is what ties a mark to its task.
            map->m_Marks[i].Id = 0x54534B30u + uint32_t(i);
            map->m_Marks[i].Flags = 0x1 | 0x2 | 0x20;
            map->m_Marks[i].Position = Vector3(float(i) * 40.0f - 20.0f, 0.0f, 60.0f);
            level->AddMissionTask(i == 0 ? "Reach the yard" : "Find the key", 0x54534B30u + uint32_t(i), "", 0);
        }
        map->m_TargetFloor = 0;
        map->m_TargetPos = Vector3(-50.0f, 0.0f, 30.0f);
        level->m_Map = map;
    }
    // Everything else the frame draws in instinct mode.
    void ShowWidgets()
    {
        // The HUD's state is set straight to its shown values, so the widgets need no frames to
        // fade in before the recording.
        hud::s_CrosshairAlpha = 1.0f;
        hud::s_CrosshairProgress = 0.6f;
        pistolTemplate.m_ClipSize = 7;
        pistolTemplate.m_WeaponId = 0x50495354u; // 'PIST'
        // The reset comes first, so that the fields set after it keep their values.
        pistol.ResetForAllocation(0);
        pistol.m_Template = &pistolTemplate;
        pistol.m_WeaponClass = kavrel::BaseCombatWeaponTemplate::CLASS_PISTOL;
        pistol.m_Cartridges = 5;
        hud::s_WeaponItem = &pistol;
        hud::s_WeaponPanelAlpha = 1.0f;
        hud::weapon::SpareUnits = 2;
        hud::weapon::TakedownStringId = 45;
        hud::weapon::TakedownButton = 1;
        player.m_Health = 64;
        // The show times here and below, 10 to 30, outlast the single step of 0.1 the bench takes;
        // later frames pass 0, so nothing runs out while it is measured.
        hud::s_HealthShowTime = 15.0f;
        hud::s_StaminaValue = 0.5f;
        hud::s_PlayerHud[0].dangerLevel = 0.3f;
        hud::SetPlayerMessage(0, "Someone is coming", 10.0f, 100, false);
        hud::s_PlayerHud[0].fade = 1.0f;
        hud::SetSubtitle("The store is quiet. Find the way out before the guards come back.", false, 10.0f);
        hud::SetTipMessage("Hide@Stay out of the light and keep to the walls.", false, 30.0f);
        hud::SetTipButtons("Go on", "Again", nullptr, 0, nullptr);
        const char* hints[2] = {"Crouch", "Stand"};
        for (int32_t i = 0; i < 3; ++i)
            hud::SetKeyHint(i, hints, 2, 0, false);
        hud::ShowObjectivePopup(1, 0, nullptr);
        hud::s_ObjectivePopupPhase = 1.0f;
    }
    // One frame: what draw puts between the UI's BeginScene and EndScene.
    template <class Draw> uint32_t Frame(Draw draw)
    {
        // Both sides of the comparison go through this same bracket, so the cost of opening and
        // closing a frame is in both times. The face count is read after EndFrame, when the frame
        // is complete.
        server->BeginFrame();
        ui->BeginScene();
        draw();
        ui->EndScene(false);
        server->EndFrame();
        return server->GetFrameStatistics()[RenderServer::STAT_FACES];
    }

    std::filesystem::path dir;
    RootServer* root = nullptr;
    window::HWND hwnd = nullptr;
    RenderServer* server = nullptr;
    InputServer* input = nullptr;
    ui::Server* ui = nullptr;
    // The level, the HUD and the actors hold plain addresses of the members from here on, so a
    // Scene must stay where it was built.
    World world;
    std::unique_ptr<kavrel::Level> level;
    kavrel::BaseCombatActor player;
    kavrel::CameraObject camera;
    kavrel::BaseCombatWeapon pistol;
    kavrel::BaseCombatWeaponTemplate pistolTemplate;
    std::vector<std::unique_ptr<kavrel::BaseCombatActor>> guards;
    std::vector<GuardAI> ais;
    bool ok = false;
};

// Draws a first frame to settle the HUD, records the next, checks that the replay matches it and
// then times the two against each other.
void BM_InGameFrameAgainstItsReplay(benchmark::State& state)
{
    Scene scene;
    if (!scene.ok)
    {
        state.SkipWithError("the servers or the HUD did not start");
        return;
    }
    // The frame's calls, recorded once (the animations stand still with dt = 0 from here on).
    scene.Frame([] { hud::Process(0.1f, 0.1f); });
    // A step of 0 changes no animation, so each timed frame should issue the calls that were
    // recorded.
    const auto frame = [] { hud::Process(0.0f, 0.0f); };
    std::vector<hud::draw::Step> steps;
    // Recording is on for one frame only. Left on, later frames would go on adding to steps and
    // the timed side would pay for it.
    hud::draw::s_Record = &steps;
    const uint32_t frameFaces = scene.Frame(frame);
    hud::draw::s_Record = nullptr;
    const uint32_t replayFaces = scene.Frame([&] { hud::draw::Replay(steps); });
    // An empty frame would equal an empty replay, so this is checked apart from the comparison.
    // After SkipWithError the loop below runs no pass.
    if (frameFaces == 0 || steps.empty())
        state.SkipWithError("the frame drew nothing");
    if (replayFaces != frameFaces)
        state.SkipWithError("the replay drew another number of faces");
    double ratio = 0.0;
    for (auto _ : state)
        ratio = vbench::RatioOfPasses([&] { scene.Frame(frame); },
                                      [&] { scene.Frame([&] { hud::draw::Replay(steps); }); });
    vbench::ReportGoal(state, "ratio", ratio, vbench::Goal::AtMost, 1.5);
    state.counters["calls"] = double(steps.size());
    state.counters["faces"] = double(frameFaces);
}

} // namespace

// One iteration is enough, since RatioOfPasses runs the repeated passes of both sides itself.
BENCHMARK(BM_InGameFrameAgainstItsReplay)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // The last argument 0 keeps a value already set in the environment, so a run can choose
    // otherwise. It has to be set before the scene makes its window.
    setenv("VESK_HEADLESS", "1", 0);
    GlobalObjectManager::Build();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The scene is local to the benchmark function, so its engine objects are gone before the
    // object manager is.
    GlobalObjectManager::Destroy();
    return 0;
}
