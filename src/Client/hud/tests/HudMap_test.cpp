// The map screen on the real UI server and headless device with a level map made here: its
// rectangle, the floor it opens on, the tabs and their pad shoulders, the floor list, the tooltips
// and clicks of the map tab, the objectives tab's order and details; and pictures of both tabs.
#include "Client/tests/HudTestSupport.h"
#include "Client/player/ActorControl.h"

#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/hud/HudMapInternal.h"
#include "Client/hud/HudScore.h"
#include "Client/app/LevelMap.h"
#include "Client/tests/AIActorDouble.h"
#include "Core/Rand.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "Platform/gpu/tests/ReferenceImage.h"
#include "support/LogLines.h"
#include "support/VectorMapWriter.h"
#include "World/VmfNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace
{

using namespace Vesk;
using namespace HudTest;
using kavrel::LevelMap;

// The pad that the hook set in SetUp hands to the HUD, null while none is plugged in. The
// fixture's m_Pad owns it, so TearDown clears this pointer before it frees the pad.
InputXPad* g_Pad = nullptr;

// The world answers the character's map zone.
class ZoneWorld : public HudWorld
{
public:
    uint32_t GetNodeMapZone(INode*) override { return zone; }
    // A node without an entry stands on floor 0, so a test fills the map only for characters that
    // are elsewhere.
    int32_t GetNodeFloor(INode* node) override
    {
        const auto it = floors.find(node);
        return it != floors.end() ? it->second : 0;
    }
    // One answer for whatever node is asked about. MakeFloors gives floor i the RealFloor i, so
    // zone 2 leads to floor 2.
    uint32_t zone = 0;
    std::map<INode*, int32_t> floors;
};

// Sets up a HUD with written config, sprites and strings and an empty LevelMap. A test adds floors
// with MakeFloors, opens the screen with ShowMapScreen and then runs either whole frames through
// MapFrame or a single step such as UpdateMapTab within InScene. The results are read from the
// globals in hud::map, which the screen keeps between calls.
class HudMapTest : public HudFixture
{
protected:
    void SetUp() override
    {
        HudFixture::SetUp();
        // The size comes from members, so a derived fixture can change it in its constructor,
        // which runs before SetUp.
        ASSERT_TRUE(StartHud(m_Width, m_Height));
        // Four fonts: the lists and tooltips use font 3.
        const hudwriters::FontBlock f{"ui\\hud.vfnt", "textures:white.tga"};
        hudwriters::CursorBlock c;
        c.texture = "textures:white.tga";
        WriteConfig({f, f, f, f}, {c, c, c, c});
        WriteMapSprites();
        WriteStrings();
        ASSERT_TRUE(hud::Initialize("ui\\ui.veskvs"));
        // The lambda reads g_Pad at each call, so a pad plugged in the middle of a test is seen
        // without setting the hook again.
        hud::s_MenuHost.pad = []() -> InputXPad* { return g_Pad; };
        hud::ComputeScreenMetrics();
        m_State->level.m_World = &m_World;
        m_Map = std::make_unique<LevelMap>(&m_State->level);
        // The level only borrows the map. m_Map owns it, and TearDown clears this pointer before
        // it frees the map.
        m_State->level.m_Map = m_Map.get();
    }
    void TearDown() override
    {
        // The screen is closed first, while the map, the pad and the HUD it works with still
        // exist.
        hud::ShowMapScreen(false, 1);
        m_State->level.m_Map = nullptr;
        m_State->level.m_Player = nullptr;
        m_State->level.m_NumMissionTasks = 0;
        m_Map.reset();
        // The host is a global; a default one drops the pad hook, so that it does not reach into
        // the next test.
        hud::s_MenuHost = hud::MenuHost();
        g_Pad = nullptr;
        m_Pad.reset();
        hud::Shut();
        HudFixture::TearDown();
    }
    // The HUD's sprites, those of the map screen at sizes of their own (the rest 16 x 16).
    void WriteMapSprites()
    {
        std::vector<hudwriters::SpriteEntry> sprites =
            hudwriters::AtlasSprites(hudwriters::HudSpriteNames(), "textures:white.tga", 16, 256);
        struct Size
        {
            const char* name;
            int32_t w, h;
        };
        // The width of map_layer4 matters beyond the pictures: the tab label test works out its
        // mouse positions from it.
        const Size sizes[] = {{"map_layer4", 600, 60}, {"map_floor3", 400, 40}, {"grid", 64, 64},
                              {"map_border_l", 8, 64},  {"map_border_r", 8, 64}, {"map_border_t", 64, 6},
                              {"map_border_b", 64, 6},  {"tab_select", 64, 6},   {"back03", 256, 512},
                              {"menu_sel", 24, 24},     {"conf", 96, 48},        {"map_layer1", 200, 120},
                              {"map_layer3", 160, 60},  {"window", 64, 64}};
        Write("Textures/panel.tga", imagewriter::Tga(8, 8, [](uint32_t, uint32_t, uint32_t, uint32_t)
                                                     { return 0xC0282C34u; }));
        for (hudwriters::SpriteEntry& e : sprites)
        {
            // Entries are matched by name, so a sprite missing from the table keeps its 16 x 16,
            // and a table name without an entry has no effect.
            for (const Size& s : sizes)
                if (e.name == s.name)
                {
                    e.width = s.w;
                    e.height = s.h;
                }
            if (e.name == "window")
                e.texture = "textures:panel.tga";
        }
        Write("ui/hud_sprites.veskvs", hudwriters::SpriteFile(sprites));
    }
    void WriteStrings()
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        const char* local[][2] = {{"MAP0", "Floors"}, {"MAP3", "Floor list"}, {"EXIT", "Exit"},
                                  {"BTBK", "Back"},   {"MAP1", "Map"},        {"MAP2", "Items"},
                                  {"SC01", "Alert"},  {"SC02", "Violence"},   {"SC03", "Accuracy"},
                                  {"SC04", "Overall"}, {"SC05", "Contacts"},  {"SC06", "Bodies"},
                                  {"SC07", "Alarms"}, {"SC08", "Kills"},      {"SC09", "Civilians"},
                                  {"SC10", "Accidents"}, {"SC11", "Takedowns"}, {"SC12", "Rating"},
                                  {"SC13", "Time"},   {"SC14", "MISSION COMPLETE"}, {"SCR1", "Silent"},
                                  {"SCR2", "Ghost"},  {"SCR3", "Pro"},        {"SCR4", "Agent"},
                                  {"SCR5", "Noisy"},  {"SCR6", "Butcher"},    {"SCR7", "Amateur"},
                                  {"REPL", "Replay"}};
        for (const auto& s : local)
            root.NewKey(s[0])->AddString(s[1]);
        hudwriters::AddHudStrings(root, hudwriters::NumberedHudStrings(int32_t(hud::HUD_NUM_STRINGS)));
        Write("ui/strings.veskvs", uiwriters::VScriptBytes(root));
        VScript script;
        ASSERT_TRUE(script.Load("ui\\strings.veskvs"));
        // The file is parsed back and its texts handed to the UI server, which is where labels
        // such as "Back" and "Exit" in the tests below come from.
        m_UI->LoadLocalStrings(script.GetRootBlock());
    }
    // n floors of 200 x 100 around (100, 50), floor i named "Floor i", each with its geometry.
    void MakeFloors(int32_t n)
    {
        m_Map->m_Floors = new LevelMap::Floor[size_t(n)];
        // The count has to match the array. A test that wants a map without floors lowers only the
        // count and raises it again afterwards.
        m_Map->m_NumFloors = n;
        for (int32_t i = 0; i < n; ++i)
        {
            LevelMap::Floor& f = m_Map->m_Floors[i];
            vmapwriter::File file;
            // Two squares of side 100 lie side by side, x from 0 to 100 and from 100 to 200.
            // Together they make the 200 x 100 box whose middle, (100, 50), the floor test expects
            // as its target.
            file.shapes.push_back(vmapwriter::Square(0, 0, 100, 6, 3));
            file.shapes.push_back(vmapwriter::Square(100, 0, 100, 9, 2));
            const std::vector<uint8_t> bytes = vmapwriter::Write(file);
            ASSERT_TRUE(f.VectorMap.LoadFromMemory(bytes.data(), bytes.size()));
            // The two sizes lead to different zooms: a close view comes to 50 * 2.2 * 2.2 = 242, a
            // whole view to 0.5 times the floor's full view size.
            f.CloseViewSize = 50.0f;
            f.DefaultZoom = 0.5f;
            f.Desc = ("Floor " + std::to_string(i)).c_str();
            f.RealFloor = i;
        }
    }
    // Plugs the pad in, creating it at the first call and reusing it later. It stays plugged until
    // TearDown, so steps that need no pad have to come before this call.
    InputXPad& PlugPad()
    {
        if (!m_Pad)
            m_Pad = std::make_unique<InputXPad>(7);
        g_Pad = m_Pad.get();
        return *m_Pad;
    }
    // Needs PlugPad first, as m_Pad is dereferenced. It replaces the whole mask, so an earlier
    // release does not linger beside the new one.
    void Release(uint16_t buttons) { m_Pad->m_Released = buttons; }
    // Sets the button's state together with its change mark; a press or release is the two
    // combined. MapFrame clears only the mark, so a button put down stays down over the following
    // frames.
    void Left(bool down)
    {
        m_Input->m_bMouseButton0 = down ? 1 : 0;
        m_Input->m_bMouseButton0Changed = 1;
    }
    // Runs f between the begin and end calls of both servers. The map functions update and draw in
    // one call, so even a test that looks only at state needs an open scene.
    template <class F> void InScene(F&& f)
    {
        m_Server->BeginFrame();
        m_UI->BeginScene();
        f();
        m_UI->EndScene(false);
        m_Server->EndFrame();
    }
    // One whole frame of the map screen, followed by the clean-up of the input that counts for a
    // single frame.
    void MapFrame(float dt = 0.016f)
    {
        InScene([&] { hud::DrawVectorMap(true, dt, dt, hud::s_AspectScale); });
        // Keys, the button's change mark and the pad's releases are dropped here; otherwise one
        // click would act again in the next frame.
        m_Input->m_nNumKeys = 0;
        m_Input->m_bMouseButton0Changed = 0;
        if (m_Pad)
            m_Pad->m_Released = 0;
    }
    // Row 3 of the matrix holds the position. The identity set first leaves the height at 0 and
    // removes any turn from an earlier placing.
    void Place(VmfNode& node, float x, float z)
    {
        node.m_LocalMatrix.SetIdentity();
        node.m_LocalMatrix.m[3][0] = x;
        node.m_LocalMatrix.m[3][2] = z;
    }

    uint32_t m_Width = 1280, m_Height = 720;
    ZoneWorld m_World;
    std::unique_ptr<LevelMap> m_Map;
    std::unique_ptr<InputXPad> m_Pad;
};

// The wide flag and the full layout change only the top and bottom edges; left and right stay the
// same in all three cases.
TEST_F(HudMapTest, TheMapRectangleFollowsTheLayout)
{
    struct Case
    {
        bool wide, full;
        // Left, top, right and bottom. On a 1280 wide screen 1279 - 1203 = 76, so both side
        // margins are equal when the right column is counted in.
        int32_t rect[4];
    };
    for (const Case& c : {Case{true, false, {76, 100, 1203, 611}}, Case{true, true, {76, 72, 1203, 540}},
                          Case{false, false, {76, 100, 1203, 622}}})
    {
        hud::s_WideScreen = c.wide;
        int32_t r[4] = {};
        hud::GetMapRect(r, c.full);
        EXPECT_EQ(r[0], c.rect[0]);
        EXPECT_EQ(r[1], c.rect[1]);
        EXPECT_EQ(r[2], c.rect[2]);
        EXPECT_EQ(r[3], c.rect[3]) << c.wide << c.full;
    }
}

// SetMapFloor has two outcomes. The floor the character stands on is shown close and centred on
// him, another floor is shown whole and centred on its box. The steps change the zone, the node
// and the asked floor in turn to reach each outcome.
TEST_F(HudMapTest, SetMapFloorShowsTheCharactersFloorCloseOrAnotherFloorWhole)
{
    MakeFloors(3);
    kavrel::BaseCombatActor player;
    VmfNode node;
    Place(node, 30.0f, 40.0f);
    player.m_Node = &node;
    m_State->level.m_Player = &player;
    m_World.zone = 2;
    const float close = m_Map->m_Floors[2].CloseViewSize;

    // Floor -1 asks for the character's own floor, here the one that zone 2 names.
    hud::SetMapFloor(-1);
    EXPECT_EQ(hud::map::Floor, 2);
    // 50 * 2.2 * 2.2 = 242. The next line checks the same factor as a ratio, 242 / 50 = 4.84.
    EXPECT_FLOAT_EQ(hud::map::Zoom, close * 2.2f * 2.2f);
    EXPECT_NEAR(hud::map::Zoom / close, 4.84f, 1e-4f);
    EXPECT_FLOAT_EQ(hud::map::Target.x, 30.0f);
    EXPECT_FLOAT_EQ(hud::map::Target.z, 40.0f);
    EXPECT_FLOAT_EQ(hud::map::MaxZoom, m_Map->GetFloorViewSize(2));

    // A floor past the last shows the last; it is the character's, so close again.
    hud::SetMapFloor(7);
    EXPECT_EQ(hud::map::Floor, 2);
    // The character moves to floor 0, so the same request for floor 7, cut to 2, now shows a floor
    // that is not his.
    m_World.zone = 0;
    // A box from 2 to 10 has its middle at 6, so the target's height can be told from a plain 0.
    m_Map->m_Floors[2].VectorMap.BoxMin.y = 2.0f;
    m_Map->m_Floors[2].VectorMap.BoxMax.y = 10.0f;
    hud::SetMapFloor(7);
    EXPECT_EQ(hud::map::Floor, 2);
    EXPECT_FLOAT_EQ(hud::map::Zoom, 0.5f * hud::map::MaxZoom);
    EXPECT_FLOAT_EQ(hud::map::Target.x, 100.0f);
    EXPECT_FLOAT_EQ(hud::map::Target.y, 6.0f) << "the middle of the floor's box";
    EXPECT_FLOAT_EQ(hud::map::Target.z, 50.0f);

    // A controlled character without a scene node stands on no floor of his own: floor -1 shows
    // floor 0 whole, whatever zone the world would name.
    m_World.zone = 2;
    player.m_Node = nullptr;
    hud::SetMapFloor(-1);
    EXPECT_EQ(hud::map::Floor, 0);
    EXPECT_FLOAT_EQ(hud::map::Zoom, 0.5f * hud::map::MaxZoom);
    player.m_Node = &node;

    // A character outside every zone reads as floor -1: reported, and the map shows floor 0.
    m_World.zone = 0xFFFFFFFFu;
    // Lines are collected only while this object lives, so it has to be made before the call that
    // reports.
    test::LogLines log;
    hud::SetMapFloor(-1);
    EXPECT_EQ(hud::map::Floor, 0);
    EXPECT_TRUE(log.Contains("floor >=0 && floor < map->GetNumFloors()"));

    // Without floors nothing changes.
    m_Map->m_NumFloors = 0;
    // 5 is a marker that no call on this map would produce: neither the asked floor 1 nor a
    // fallback to 0 could be mistaken for it.
    hud::map::Floor = 5;
    hud::SetMapFloor(1);
    EXPECT_EQ(hud::map::Floor, 5);
    // The count goes back to the size of the array before TearDown frees the map.
    m_Map->m_NumFloors = 3;
    // The node is declared after the player and so is destroyed before him; the pointer must not
    // outlive it.
    player.m_Node = nullptr;
}

// Each step begins on the tab where the one before ended, so the four steps walk round the two
// tabs in both directions.
TEST_F(HudMapTest, ThePadsShouldersWrapTheTwoTabs)
{
    MakeFloors(2);
    InputXPad& pad = PlugPad();
    (void)pad;
    hud::ShowMapScreen(true, 1);
    ASSERT_TRUE(hud::map::Enabled);
    // The map tab has three buttons and the objectives tab one, so the count also shows that a tab
    // change sets up the buttons anew.
    EXPECT_EQ(hud::map::NumButtons, 3);
    struct Step
    {
        int32_t from;
        uint16_t button;
        int32_t to;
    };
    for (const Step& s : {Step{1, InputXPad::BUTTON_RIGHT_SHOULDER, 0}, Step{0, InputXPad::BUTTON_LEFT_SHOULDER, 1},
                          Step{1, InputXPad::BUTTON_LEFT_SHOULDER, 0}, Step{0, InputXPad::BUTTON_RIGHT_SHOULDER, 1}})
    {
        // Stops the test if the chain of steps is broken, as the later rows would then report the
        // wrong cause.
        ASSERT_EQ(hud::map::Tab, s.from);
        // A marker value: only a tab change that really happened puts it back to -1.
        hud::map::SelectedTask = 5;
        Release(s.button);
        MapFrame();
        EXPECT_EQ(hud::map::Tab, s.to);
        EXPECT_EQ(hud::map::SelectedTask, -1);
        EXPECT_EQ(m_Pad->m_Released & s.button, 0) << "the release is consumed";
        EXPECT_EQ(hud::map::NumButtons, s.to == 0 ? 1 : 3);
    }
}

// A click needs its press and its release on the same label. The mouse positions are computed from
// the plate's sprite, the way the labels are spread over it.
TEST_F(HudMapTest, TabLabelsSelectOnPressAndReleaseOnTheSameLabelAndInventoryNever)
{
    MakeFloors(2);
    hud::ShowMapScreen(true, 1);
    const ui::Sprite* plate = hud::s_HudSprites->FindSprite("map_layer4");
    ASSERT_NE(plate, nullptr);
    // The plate less 10 units at each end is shared by three labels. At a scale of 1 this gives sw
    // = 600, u = 580 / 3 = 193.3 and x0 = 340 + 10 = 350, so the middles lie near 446, 640 and
    // 833.
    const float sw = float(plate->m_Width) * hud::s_ScaleX, u = (sw - 20.0f * hud::s_ScaleX) / 3.0f;
    const float x0 = (1280.0f - sw) / 2.0f + 10.0f * hud::s_ScaleX;
    const int32_t y = int32_t(20.0f * hud::s_ScaleY) + 2;
    const auto cell = [&](int32_t i) { return int32_t(x0 + (float(i) + 0.5f) * u); };
    // Press and release take a frame each, because one frame carries only one change of the
    // button.
    const auto click = [&](int32_t pressAt, int32_t releaseAt)
    {
        MoveMouse(cell(pressAt), y);
        Left(true);
        MapFrame();
        MoveMouse(cell(releaseAt), y);
        Left(false);
        MapFrame();
    };
    click(2, 2);
    EXPECT_EQ(hud::map::Tab, 1) << "INVENTORY is only a label";
    // The release lands on another label, so the press on label 0 is forgotten. Tab 0 here would
    // mean that the press alone selects.
    click(0, 1);
    EXPECT_EQ(hud::map::Tab, 1);
    EXPECT_EQ(hud::map::PressedTab, -1);
    click(0, 0);
    EXPECT_EQ(hud::map::Tab, 0);
    // Hovering follows the same rule as clicking: the third label does not count as a tab under
    // the mouse.
    MoveMouse(cell(2), y);
    MapFrame();
    EXPECT_EQ(hud::map::HoverTab, -1);
}

// The list is opened, a preview is forced and back is clicked. The floor shown at the opening has
// to survive the preview, as back returns to it.
TEST_F(HudMapTest, TheFloorListShowsSixteenFloorsAndBackRestoresTheFloorShown)
{
    // One floor more than the list takes, so that the cut at 16 is reached.
    MakeFloors(17);
    hud::ShowMapScreen(true, 1);
    hud::SetMapFloor(3);
    int32_t viewport[4] = {};
    hud::GetMapRect(viewport, false);
    const auto update = [&]
    {
        // The two -1 values say that neither a jump zone nor a mark is under the cursor, so only
        // the buttons can act.
        InScene([&] { hud::UpdateMapTab(0.016f, viewport, -1, -1, true, 1.0f, true, 600, 300); });
    };
    // Setting the flag by hand stands for a click and spares the test the button's position on the
    // screen.
    hud::map::Buttons[0].m_Flags |= hud::HintButton::kClicked;
    update();
    ASSERT_TRUE(hud::map::FloorListOpen);
    EXPECT_EQ(hud::map::FloorList.GetCount(), 16);
    EXPECT_STREQ(hud::map::FloorList.GetItem(15), "Floor 15");
    // The list opens with the floor on show chosen, which is also the one that back returns to.
    EXPECT_EQ(hud::map::FloorList.m_Chosen, 3);
    EXPECT_STREQ(hud::map::Buttons[1].m_Label, "Back");
    // While the list is open only its back button takes a click (and the pad's point button).
    EXPECT_EQ(hud::map::Buttons[1].m_Flags & hud::HintButton::kDisabled, 0);
    EXPECT_NE(hud::map::Buttons[0].m_Flags & hud::HintButton::kDisabled, 0);

    // A preview of another floor, then back: the floor of the opening again.
    hud::map::FloorList.m_Focus = 9;
    // The preview waits for this delay. A negative value means it has run out, so the next draw
    // switches to the focused floor at once.
    hud::map::FloorSwitchDelay = -1.0f;
    // Both start at 0, which is a valid index, so the -1 expected below proves that DrawMapView
    // wrote them.
    int32_t mark = 0, jump = 0;
    InScene([&] { hud::DrawMapView(0.016f, viewport, 1.0f, 600, 300, mark, jump); });
    EXPECT_EQ(hud::map::Floor, 9);
    EXPECT_EQ(mark, -1);
    EXPECT_EQ(jump, -1);
    // While the list is open the second button is back, so this click closes the list and leaves
    // the screen open.
    hud::map::Buttons[1].m_Flags |= hud::HintButton::kClicked;
    update();
    EXPECT_FALSE(hud::map::FloorListOpen);
    EXPECT_EQ(hud::map::Floor, 3);
    EXPECT_STREQ(hud::map::Buttons[1].m_Label, "Exit");
}

// The map tab's EXIT button (the second) closes the screen.
TEST_F(HudMapTest, ExitClosesTheMapScreenFromTheMapTab)
{
    MakeFloors(2);
    hud::ShowMapScreen(true, 1);
    int32_t viewport[4] = {};
    hud::GetMapRect(viewport, false);
    // The list is closed here, so the second button is the exit and not the list's back.
    hud::map::Buttons[1].m_Flags |= hud::HintButton::kClicked;
    InScene([&] { hud::UpdateMapTab(0.016f, viewport, -1, -1, true, 1.0f, true, 600, 300); });
    EXPECT_FALSE(hud::map::Enabled);
}

// With a single floor there is nothing to choose from, so the button must stay disabled when the
// screen opens and also after the tabs have been changed.
TEST_F(HudMapTest, AOneFloorMapKeepsItsFloorListButtonDisabled)
{
    MakeFloors(1);
    hud::ShowMapScreen(true, 1);
    EXPECT_NE(hud::map::Buttons[0].m_Flags & hud::HintButton::kDisabled, 0);
    // Leaving the map tab and returning sets up its buttons again, and that has to disable this
    // one again too.
    hud::SelectMapTab(0);
    hud::SelectMapTab(1);
    EXPECT_NE(hud::map::Buttons[0].m_Flags & hud::HintButton::kDisabled, 0);
    int32_t viewport[4] = {};
    hud::GetMapRect(viewport, false);
    // The flag is forced past the disabled state: even then the click must not open the list.
    hud::map::Buttons[0].m_Flags |= hud::HintButton::kClicked;
    InScene([&] { hud::UpdateMapTab(0.016f, viewport, -1, -1, true, 1.0f, true, 600, 300); });
    EXPECT_FALSE(hud::map::FloorListOpen);
}

// The tooltip and the click are taken from the indices passed in, -1 for none, so the test names
// what is under the cursor instead of placing the mouse over it. The cases go from a single target
// to overlapping ones and end with a mark whose task is gone.
TEST_F(HudMapTest, JumpZonesAndTaskMarksNameTheirTargetAndTakeTheClick)
{
    MakeFloors(2);
    m_Map->m_Floors[1].Desc = "Roof";
    m_Map->m_Marks = new LevelMap::Mark[2];
    m_Map->m_NumMarks = 2;
    m_Map->m_Marks[0].Id = 0x47415445u; // 'GATE'
    // The link flag ties the mark to the mission task with the same id, whose title becomes the
    // tooltip. The second mark has no flags and gets the general text.
    m_Map->m_Marks[0].Flags = LevelMap::Mark::FLAG_ENABLED | LevelMap::Mark::FLAG_LINK_TASK;
    m_Map->m_Marks[1].Id = 0x4F544852u;
    // The id equals that of the first mark; this is the only connection between the two.
    m_State->level.AddMissionTask("Reach the gate", 0x47415445u, "", 0);
    hud::ShowMapScreen(true, 1);
    hud::SetMapFloor(0);
    int32_t viewport[4] = {};
    hud::GetMapRect(viewport, false);
    // The jump zone comes before the mark in the arguments; the calls below are easily misread
    // otherwise.
    const auto update = [&](int32_t jump, int32_t mark, int32_t x, int32_t y)
    {
        InScene([&] { hud::UpdateMapTab(0.016f, viewport, jump, mark, true, 1.0f, true, x, y); });
    };
    update(-1, 1, 600, 300);
    EXPECT_STREQ(hud::s_MapTooltip, "POINT OF INTEREST");
    update(-1, 0, 600, 300);
    EXPECT_STREQ(hud::s_MapTooltip, "Reach the gate");
    // A mark inside a named jump zone: the zone's text wins.
    update(1, 1, 600, 300);
    EXPECT_STREQ(hud::s_MapTooltip, "TO Roof");
    // A tooltip at the lower right corner ends at the screen's edges.
    update(1, -1, 1275, 715);
    EXPECT_EQ(hud::s_MapTooltipBox[2], 1280);
    EXPECT_EQ(hud::s_MapTooltipBox[3], 720);

    // With the pad, A over the jump zone goes to its floor; over the task mark to its objective.
    InputXPad& pad = PlugPad();
    (void)pad;
    // These updates bypass MapFrame, so each click sets the release itself just before its call.
    Release(InputXPad::BUTTON_A);
    update(1, -1, 600, 300);
    EXPECT_EQ(hud::map::Floor, 1);
    hud::SetMapFloor(0);
    Release(InputXPad::BUTTON_A);
    update(-1, 0, 600, 300);
    EXPECT_EQ(hud::map::Tab, 0);
    EXPECT_EQ(hud::map::SelectedTask, 0x47415445);
    // This mark of where the objective was opened from decides whether the objectives tab's button
    // goes back to the map or closes the screen.
    EXPECT_TRUE(hud::map::TaskFromMap);
    // A task mark inside a jump zone: the click opens its objective and still goes to the floor.
    hud::SelectMapTab(1);
    hud::SetMapFloor(0);
    Release(InputXPad::BUTTON_A);
    // Both targets are given at once. The tab shows that the mark was taken and the floor that the
    // jump was taken as well.
    update(1, 0, 600, 300);
    EXPECT_EQ(hud::map::Tab, 0);
    EXPECT_EQ(hud::map::Floor, 1);
    // A task mark whose task the level has not: no text and no click.
    hud::SelectMapTab(1);
    // The mark stays on the map and still points to this id, so the lookup of its title now finds
    // nothing. The tooltip must be emptied, not left at the last text.
    m_State->level.RemoveMissionTask(0x47415445u);
    Release(InputXPad::BUTTON_A);
    update(-1, 0, 600, 300);
    EXPECT_STREQ(hud::s_MapTooltip, "");
    EXPECT_EQ(hud::map::Tab, 1);
}

// The map tab's cursor and the pad's point button: off the view the cursor is the arrow (hidden with
// a pad), on it the map cursor, over a jump zone the pointing one; button 2 takes a mark or a jump
// zone under a valid cursor, mark 0 included.
TEST_F(HudMapTest, TheCursorAndThePadsPointButtonFollowWhatIsUnderTheCursor)
{
    MakeFloors(2);
    hud::ShowMapScreen(true, 1);
    int32_t viewport[4] = {};
    hud::GetMapRect(viewport, false);
    // The expected cursor numbers are 0 for the arrow, 1 for the map cursor, 3 for the pointing
    // one and -1 for none. Rows with index 0 make sure that 0 is taken as a target and not as
    // nothing.
    const struct
    {
        bool pad;
        int32_t jump, mark;
        bool valid;
        int32_t cursor;
        bool pointEnabled;
    } cases[] = {
        {false, -1, -1, false, 0, false}, {false, -1, -1, true, 1, false}, {true, -1, 0, true, 1, true},
        {true, 0, -1, true, 3, true},     {true, -1, -1, true, 1, false},  {true, -1, 0, false, -1, false},
    };
    for (const auto& c : cases)
    {
        // The rows without a pad stand first, because a plugged pad stays for all the rows after
        // it.
        if (c.pad)
            PlugPad();
        InScene([&] { hud::UpdateMapTab(0.016f, viewport, c.jump, c.mark, true, 1.0f, c.valid, 600, 300); });
        EXPECT_EQ(m_UI->m_nCurCursor, c.cursor) << c.pad << " " << c.jump << " " << c.mark << " " << c.valid;
        if (c.pad)
        {
            EXPECT_EQ((hud::map::Buttons[2].m_Flags & hud::HintButton::kDisabled) == 0, c.pointEnabled)
                << c.jump << " " << c.mark << " " << c.valid;
        }
    }
}

// The characters on the map: the player, his partner and the guards near him by their colours,
// the marked ones left off, bodies as bodies (black in their second state, the held one not at
// all) and the body of the open hiding task as the task's icon while the AI does not call it hidden.
TEST_F(HudMapTest, CharactersShowByWhoTheyAreAndBodiesByTheirState)
{
    using Icon = LevelMap::CharacterIcon;
    using kavrel::BaseActor;
    kavrel::Level& level = m_State->level;
    kavrel::BaseCombatActor player, partner, guard, held;
    kavrel::BaseCombatWeapon gun;
    // Uses the actor's own model node as its scene node and gives it the test's world, so that the
    // floor is looked up under this node's address.
    const auto place = [&](kavrel::BaseActor& a, float x, float z)
    {
        a.m_Node = &a.GetModelNode();
        a.m_Node->m_World = &m_World;
        Place(a.GetModelNode(), x, z);
    };
    place(player, 0.0f, 0.0f);
    // Further away than the guard of the "far" row at 500, who is left off, so an icon for the
    // partner proves that distance does not apply to him.
    place(partner, 900.0f, 0.0f);
    // Right beside the player and on his floor, so only being carried can explain that this body
    // has no icon.
    place(held, 1.0f, 0.0f);
    level.m_Player = &player;
    level.m_NumPlayers = 2;
    level.m_PlayerControls.As<kavrel::ActorControl>(0).m_ControlActor = &player;
    level.m_PlayerControls.As<kavrel::ActorControl>(1).m_ControlActor = &partner;
    player.m_PickupBody = &held;
    held.SetFlag(BaseActor::F_DISABLED, true);

    // Every row describes the same guard. A row that shows nothing differs from the plain "near"
    // row in the one property it is named after.
    const struct
    {
        const char* what;
        float x;
        int32_t floor;
        uint32_t flags, flags2;
        bool armed, hidden;
        int32_t bodyTask;
        int32_t kind;
        uint32_t colour;
    } cases[] = {
        {"near", 100.0f, 0, 0, 0, false, false, -1, Icon::ARROW, 0xFFA69A74u},
        {"armed", 100.0f, 0, 0, 0, true, false, -1, Icon::ARROW, 0xCC9B0A0Au},
        {"far", 500.0f, 0, 0, 0, false, false, -1, Icon::NONE, 0},
        {"upstairs", 100.0f, 1, 0, 0, false, false, -1, Icon::NONE, 0},
        {"marked target", 100.0f, 0, BaseActor::F_MARKTARGET, 0, false, false, -1, Icon::NONE, 0},
        {"second word", 100.0f, 0, 0, 0x4u, false, false, -1, Icon::NONE, 0},
        {"body", 100.0f, 0, BaseActor::F_DISABLED, 0, false, false, -1, Icon::BODY, 0xFFA69A74u},
        {"dead body", 100.0f, 0, BaseActor::F_DISABLED | BaseActor::F_DEAD, 0, false, false, -1, Icon::BODY,
         0xFF000000u},
        {"task body", 100.0f, 0, BaseActor::F_DISABLED | BaseActor::F_MARKHIDEBODY, 0, false, false, 0,
         Icon::TASK_BODY, 0xFFFFFFFFu},
        {"hidden task body", 100.0f, 0, BaseActor::F_DISABLED | BaseActor::F_MARKHIDEBODY, 0, false, true, 0,
         Icon::BODY, 0xFFA69A74u},
        {"no open task", 100.0f, 0, BaseActor::F_DISABLED | BaseActor::F_MARKHIDEBODY, 0, false, false, -1,
         Icon::BODY, 0xFFA69A74u},
    };
    for (const auto& c : cases)
    {
        // The guard is reused, so each row writes his place, floor, both flag words, weapon and
        // the AI's answer anew; a value left out would carry over from the row before. He is
        // placed first because the floor is stored under his node.
        place(guard, c.x, 0.0f);
        m_World.floors[guard.m_Node] = c.floor;
        guard.m_Flags = c.flags;
        guard.m_Flags2 = c.flags2;
        guard.m_WeaponSlots[1] = c.armed ? &gun : nullptr;
        m_State->ai.bodiesHidden = c.hidden;
        // The floor passed in equals the guard's own in each row. The "upstairs" guard is still
        // left off, as the player stands on floor 0.
        const Icon icon = m_Map->GetCharacterIcon(guard, c.floor == 1 ? 1 : 0, 255, c.bodyTask);
        EXPECT_EQ(icon.kind, c.kind) << c.what;
        // Without an icon the colour has no meaning and is not compared.
        if (c.kind != Icon::NONE)
        {
            EXPECT_EQ(icon.colour, c.colour) << c.what;
        }
        // The size factor is 1.5 for the task's icon and 1.0 for a body; an arrow has 0.6, and so
        // does the result without an icon.
        EXPECT_FLOAT_EQ(icon.factor, c.kind == Icon::TASK_BODY ? 1.5f
                                     : c.kind == Icon::BODY    ? 1.0f
                                                               : 0.6f)
            << c.what;
    }
    // The weapon is destroyed before the guard, as it is declared after him, so his slot must not
    // keep pointing to it.
    guard.m_WeaponSlots[1] = nullptr;
    m_State->ai.bodiesHidden = false;
    // The player and his partner always, the partner however far; the body the player holds never.
    EXPECT_EQ(m_Map->GetCharacterIcon(player, 0, 255, -1).colour, 0xFFB3FF9Au);
    EXPECT_EQ(m_Map->GetCharacterIcon(partner, 0, 255, -1).colour, 0xFF9BB9DDu);
    EXPECT_EQ(m_Map->GetCharacterIcon(held, 0, 255, -1).kind, Icon::NONE);
    // Back on his feet the same character shows as an arrow although he is still set as the
    // carried one: the rule is for bodies only.
    held.SetFlag(BaseActor::F_DISABLED, false);
    EXPECT_EQ(m_Map->GetCharacterIcon(held, 0, 255, -1).kind, Icon::ARROW);

    // The level and its controls outlive this test, the actors do not, so each pointer to them is
    // cleared here.
    player.m_PickupBody = nullptr;
    level.m_PlayerControls.As<kavrel::ActorControl>(0).m_ControlActor = nullptr;
    level.m_PlayerControls.As<kavrel::ActorControl>(1).m_ControlActor = nullptr;
    level.m_NumPlayers = 1;
}

// An arrow turns by the AI body that steers its character (plus a half turn), by the node for a
// character no AI body steers and for the players' own characters whatever steers them; a
// character wearing the partner nation's clothes shows in the players' colour at any distance.
TEST_F(HudMapTest, ArrowsTurnByTheAIBodyAndPartnersShowByTheirClothes)
{
    using Icon = LevelMap::CharacterIcon;
    constexpr float kPi = 3.14159265f;
    kavrel::Level& level = m_State->level;
    kavrel::BaseCombatActor player, partner, guard;
    kavrel::BaseCombatWeapon gun;
    // Places the actor as in the test above and also turns him by the given angle in radians.
    const auto place = [&](kavrel::BaseActor& a, float x, float turn)
    {
        a.m_Node = &a.GetModelNode();
        a.m_Node->m_World = &m_World;
        Place(a.GetModelNode(), x, 0.0f);
        // Turned about the vertical axis: its third row is (sin, 0, cos).
        Matrix4& m = a.GetModelNode().m_LocalMatrix;
        // Place has just set the identity, so the vertical axis is untouched and these four values
        // make the whole turn.
        m.m[0][0] = std::cos(turn);
        m.m[0][2] = -std::sin(turn);
        m.m[2][0] = std::sin(turn);
        m.m[2][2] = std::cos(turn);
    };
    place(player, 0.0f, 0.0f);
    place(partner, 900.0f, 0.7f);
    place(guard, 100.0f, 0.5f);
    level.m_Player = &player;
    level.m_NumPlayers = 2;
    level.m_PlayerControls.As<kavrel::ActorControl>(0).m_ControlActor = &player;
    level.m_PlayerControls.As<kavrel::ActorControl>(1).m_ControlActor = &partner;

    // Without an AI body: the node's heading (a turn t of the node gives pi + t).
    EXPECT_NEAR(m_Map->GetCharacterIcon(guard, 0, 255, -1).heading, kPi + 0.5f, 1e-5f);
    {
        // The AI's characters offer their body's heading (its own test is the AI's); an AI actor
        // without a body (a passive one) offers none.
        struct SteeringAI : test::AIActorDouble, kavrel::ai::IBodyHeading
        {
            // Differs from both node turns, 0.5 and 0.7, so the result names its source: 2.0 + pi
            // = 5.14 from the body, against 3.64 and 3.84 from the nodes.
            float GetBodyHeading() const override { return 2.0f; }
        } guardAI, partnerAI;
        // An AI actor that lacks the heading interface, so the map has to fall back to the node
        // although an AI actor is set.
        test::AIActorDouble passive;
        guard.m_AIActor = &passive;
        EXPECT_NEAR(m_Map->GetCharacterIcon(guard, 0, 255, -1).heading, kPi + 0.5f, 1e-5f);
        guard.m_AIActor = &guardAI;
        partner.m_AIActor = &partnerAI;
        const Icon steered = m_Map->GetCharacterIcon(guard, 0, 255, -1);
        EXPECT_EQ(steered.kind, Icon::ARROW);
        EXPECT_NEAR(steered.heading, 2.0f + kPi, 1e-5f);
        // The partner has a steering AI too, but his arrow keeps the 0.7 of his node.
        EXPECT_NEAR(m_Map->GetCharacterIcon(partner, 0, 255, -1).heading, kPi + 0.7f, 1e-5f);
        // A character the players do not control but that carries the player mark keeps its node's.
        guard.SetFlag(kavrel::BaseActor::F_PLAYER, true);
        EXPECT_NEAR(m_Map->GetCharacterIcon(guard, 0, 255, -1).heading, kPi + 0.5f, 1e-5f);
        guard.SetFlag(kavrel::BaseActor::F_PLAYER, false);
        // The AI doubles end with this block while the guard and the partner live on, so both
        // pointers are cleared before it closes.
        guard.m_AIActor = nullptr;
        partner.m_AIActor = nullptr;
    }

    // The clothes' nation (upper half of the actor type) against distance and weapons.
    const struct
    {
        // The nation is the type shifted right by 16 bits: 0x60001 gives 6, which matches, and
        // 0x50001 gives 5. 0x00006 has its 6 in the lower half and gives 0, and 0x160001 gives
        // 0x16, so the whole upper half is compared and not just its last digit.
        uint32_t actorType;
        float x;
        bool armed;
        int32_t kind;
        uint32_t colour;
    } cases[] = {
        {0x60001u, 900.0f, false, Icon::ARROW, 0xFF9BB9DDu},
        {0x60000u, 100.0f, true, Icon::ARROW, 0xFF9BB9DDu},
        {0x50001u, 900.0f, false, Icon::NONE, 0},
        {0x00006u, 900.0f, false, Icon::NONE, 0},
        {0x160001u, 100.0f, true, Icon::ARROW, 0xCC9B0A0Au},
    };
    for (const auto& c : cases)
    {
        place(guard, c.x, 0.0f);
        guard.m_ActorTypeId = c.actorType;
        guard.m_WeaponSlots[0] = c.armed ? &gun : nullptr;
        const Icon icon = m_Map->GetCharacterIcon(guard, 0, 255, -1);
        EXPECT_EQ(icon.kind, c.kind) << std::hex << c.actorType;
        if (c.kind != Icon::NONE)
        {
            EXPECT_EQ(icon.colour, c.colour) << std::hex << c.actorType;
        }
    }
    guard.m_WeaponSlots[0] = nullptr;
    level.m_PlayerControls.As<kavrel::ActorControl>(0).m_ControlActor = nullptr;
    level.m_PlayerControls.As<kavrel::ActorControl>(1).m_ControlActor = nullptr;
    level.m_NumPlayers = 1;
}

// The level is held to 1 before it is halved. 3.0 gives 0.5 * 255 = 127.5, cut to 127; 0.4 gives
// 0.2 * 255 = 51; 0.0005 gives about 0.06, cut to 0.
TEST_F(HudMapTest, TheRedTintShowsAtHalfItsLevel)
{
    MakeFloors(1);
    hud::ShowMapScreen(true, 1);
    for (const auto& [level, alpha] : {std::pair{3.0f, 127}, std::pair{0.4f, 51}, std::pair{0.0005f, 0}})
    {
        hud::s_RedTint = level;
        MapFrame();
        EXPECT_EQ(int32_t(hud::map::TintAlpha), alpha) << level;
    }
}

// ---- the objectives tab ----

class HudObjectivesTest : public HudMapTest
{
protected:
    // Completed and open tasks alternate, so the order of the level differs from that of the list
    // and a missing sort is noticed.
    void AddTasks()
    {
        kavrel::Level& level = m_State->level;
        level.AddMissionTask("Done first", 0x41414141u, "", 0);
        level.AddMissionTask("Open one", 0x42424242u, "", 0);
        level.AddMissionTask("Done two", 0x43434343u, "", 0);
        level.AddMissionTask("Open two", 0x44444444u, "", 0);
        level.m_MissionTasks[0].flags |= kavrel::Level::MissionTask::FLAG_COMPLETED;
        level.m_MissionTasks[2].flags |= kavrel::Level::MissionTask::FLAG_COMPLETED;
    }
    // Draws the objectives tab alone, without the rest of the map screen. The time step moves the
    // reveal of the description.
    void Draw(float dt = 0.016f)
    {
        int32_t viewport[4] = {};
        hud::GetMapRect(viewport, false);
        InScene([&] { hud::DrawObjectives(viewport, dt, 1.0f); });
    }
};

// The list holds the open tasks first and the completed ones after them, each group in the level's
// order. The numbers are given after the sorting, so they count the rows and not the level's
// tasks.
TEST_F(HudObjectivesTest, DoneTasksFollowTheOpenOnesAndTheNumbersFollowTheList)
{
    AddTasks();
    hud::ShowMapScreen(true, 0);
    // This is "Done first", row 2 of the list. The request is passed over and the first open task
    // chosen.
    hud::map::SelectedTask = 0x41414141; // a completed task is not chosen
    Draw();
    const hud::MenuList& list = hud::map::TaskList;
    ASSERT_EQ(list.GetCount(), 4);
    const char* expected[4] = {"1. Open one", "2. Open two", "3. Done first", "4. Done two"};
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(list.GetItem(i), expected[i]);
        EXPECT_EQ(list.IsItemDisabled(i), i >= 2) << i;
    }
    EXPECT_EQ(list.m_Chosen, 0);
    hud::SelectMapTab(0);
    // This is "Open two", the second of the open tasks, so row 1 is expected.
    hud::map::SelectedTask = 0x44444444;
    Draw();
    EXPECT_EQ(hud::map::TaskList.m_Chosen, 1);
}

// The fade is moved only by the time steps passed to Draw, so its value can be computed for each
// call.
TEST_F(HudObjectivesTest, TheDescriptionIsRevealedAndAnUnknownTaskIsReportedAndSkipped)
{
    AddTasks();
    m_Map->m_Tasks = new LevelMap::Task[1];
    m_Map->m_NumTasks = 1;
    // The id of "Open one", the first open task, which is chosen when nothing else is asked for;
    // its description is therefore the one revealed.
    m_Map->m_Tasks[0].Id = 0x42424242u;
    m_Map->m_Tasks[0].LongDesc = "Go up the stairs and open the door at the end.";
    hud::ShowMapScreen(true, 0);
    // A step of no time builds the list and chooses the task but leaves the fade at its start.
    Draw(0.0f);
    EXPECT_FLOAT_EQ(hud::map::TaskTextFade, 0.0f);
    // Half a second gives 0.375, a rate of 0.75 a second. One more second would reach 1.125, and
    // the value is held at 1.
    Draw(0.5f);
    EXPECT_FLOAT_EQ(hud::map::TaskTextFade, 0.375f);
    Draw(1.0f);
    EXPECT_FLOAT_EQ(hud::map::TaskTextFade, 1.0f);

    // The level loses the chosen task: its title is reported missing and nothing breaks.
    m_State->level.RemoveMissionTask(0x42424242u);
    test::LogLines log;
    Draw();
    EXPECT_TRUE(log.Contains("i >= 0 && i < m_NumMissionTasks"));
}

// One button has two meanings, decided by TaskFromMap. Both rounds go through the same steps, and
// the expected values follow from the flag.
TEST_F(HudObjectivesTest, ThePadsBackReturnsToTheMapFromATaskMarkAndElseCloses)
{
    AddTasks();
    PlugPad();
    int32_t viewport[4] = {};
    hud::GetMapRect(viewport, false);
    for (const bool fromMap : {true, false})
    {
        hud::ShowMapScreen(true, 0);
        // Set after the screen is opened, as if the objective had been reached by a click on its
        // mark.
        hud::map::TaskFromMap = fromMap;
        InScene([&] { hud::UpdateObjectivesButtons(viewport, 1.0f); });
        EXPECT_STREQ(hud::map::Buttons[0].m_Label, fromMap ? "Back" : "Exit");
        hud::map::Buttons[0].m_Flags |= hud::HintButton::kClicked;
        // The first pass gave the button its label; this one takes the click.
        InScene([&] { hud::UpdateObjectivesButtons(viewport, 1.0f); });
        // Back leaves the screen open on the map tab, exit closes it, so the open state equals the
        // flag.
        EXPECT_EQ(hud::map::Enabled, fromMap);
        if (fromMap)
        {
            EXPECT_EQ(hud::map::Tab, 1);
            // Closed by hand, so that the second round starts by opening the screen just as the
            // first did.
            hud::ShowMapScreen(false, 1);
        }
    }
}

// ---- pictures ----

class HudMapPictureTest : public HudObjectivesTest
{
protected:
    // The members are set in the constructor because SetUp starts the HUD with them. Half the
    // usual size in each direction keeps the reference images small.
    HudMapPictureTest()
    {
        m_Width = 640;
        m_Height = 360;
    }
    // The screen fully faded in, no scene captured (the quad draws its colours), the mouse away.
    void Settle()
    {
        hud::background::Fade = 1.0f;
        hud::background::PanelFade = 1.0f;
        hud::background::Captured = true;
        MoveMouse(5, 5);
        // The same seed before each picture makes whatever draws random numbers in the frame
        // repeat, so that the pixels can be compared.
        SeedRand(1);
    }
    // Draws one frame of the map screen and returns its pixels. A time step of 0 keeps the settled
    // fades where they are.
    std::vector<uint32_t> Picture(float dt)
    {
        return DrawFrameInto(m_Width, m_Height, 0xFF304050u,
                             [&] { hud::DrawVectorMap(true, dt, dt, hud::s_AspectScale); }, m_Width, m_Height);
    }
};

// Each tab is brought to a settled state and compared with its stored image. The second needs a
// frame to run first, since its list and text are built while drawing.
TEST_F(HudMapPictureTest, PicturesOfBothTabs)
{
    MakeFloors(2);
    m_Map->m_Marks = new LevelMap::Mark[1];
    m_Map->m_NumMarks = 1;
    // The middle of the right hand square, so the mark lies well inside the floor that MakeFloors
    // built.
    m_Map->m_Marks[0].Position = Vector3(150.0f, 0.0f, 50.0f);
    AddTasks();
    hud::ShowMapScreen(true, 1);
    hud::SetMapFloor(0);
    // The largest zoom fits the whole floor into the view, so that the picture covers all of its
    // geometry.
    hud::map::Zoom = hud::map::MaxZoom;
    Settle();
    std::vector<uint32_t> pixels = Picture(0.0f);
    GpuTest::ExpectFrameMatchesReferenceIn("src/Client/tests/data", "hud_map_tab", pixels, m_Width, m_Height);

    hud::SelectMapTab(0);
    m_Map->m_PlaceName = "The old store";
    m_Map->m_PlaceDate = "Night, 02:00";
    m_Map->m_Tasks = new LevelMap::Task[1];
    m_Map->m_NumTasks = 1;
    m_Map->m_Tasks[0].Id = 0x42424242u;
    m_Map->m_Tasks[0].LongDesc = "Go up the stairs and open the door at the end of the hall.";
    Settle();
    // At 0.75 a second, two seconds would reach 1.5, so the fade is certain to stand at its limit
    // of 1. These pixels are thrown away.
    Picture(2.0f); // the list built, the description revealed
    // The frame just drawn took time and may have used random numbers, so the fades and the seed
    // are set again.
    Settle();
    pixels = Picture(0.0f);
    GpuTest::ExpectFrameMatchesReferenceIn("src/Client/tests/data", "hud_objectives_tab", pixels, m_Width, m_Height);
}

TEST_F(HudMapPictureTest, PictureOfTheScoreScreen)
{
    kavrel::Level& level = m_State->level;
    // The statistics set here all have different values, so that two fields drawn in each other's
    // place change the picture.
    level.m_Statistics.values[0] = 2;
    level.m_Statistics.values[5] = 10;
    level.m_Statistics.values[6] = 7;
    level.m_Statistics.values[16] = 1;
    level.m_Statistics.values[kavrel::Level::Statistics::kCivilianMen] = 0;
    level.m_Statistics.values[kavrel::Level::Statistics::kOtherActors] = 6;
    // Read as seconds this is 12 minutes and 34.5 seconds, so minutes and seconds have different
    // digits in the picture.
    level.m_Time = 754.5f;
    hud::ScoreMenu& menu = hud::GetScoreMenu();
    menu.Open();
    // The score menu is drawn directly and not through the map screen, with a time step of 0 so
    // that nothing in it has moved on.
    const std::vector<uint32_t> pixels =
        DrawFrameInto(m_Width, m_Height, 0xFF304050u, [&] { menu.Draw(0.0f, 1.0f, true); }, m_Width, m_Height);
    GpuTest::ExpectFrameMatchesReferenceIn("src/Client/tests/data", "hud_score_menu", pixels, m_Width, m_Height);
}

} // namespace
