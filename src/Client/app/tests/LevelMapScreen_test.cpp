// The map screen's operations of the level map: screen points to the ground, jump zones under the
// cursor, the pad's pan, zoom and floors, and the mouse's clicks, drags, zooms and waypoint.
#include "Client/app/LevelMap.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vesk::kavrel
{
namespace
{

constexpr float kRect[4] = {0.0f, 0.0f, 200.0f, 100.0f};

// A map of two floors of 2,000 x 2,000, seen from (10, 100, 20).
struct ScreenMap
{
    ScreenMap() : map(nullptr)
    {
        map.m_Floors = new LevelMap::Floor[2];
        map.m_NumFloors = 2;
        for (int32_t i = 0; i < 2; ++i)
        {
            map.m_Floors[i].VectorMap.BoxMin = Vector3(0, 0, 0);
            map.m_Floors[i].VectorMap.BoxMax = Vector3(2000, 0, 2000);
            map.m_Floors[i].RealFloor = i;
        }
        map.m_Camera.SetProjection(3.14159265f / 2.0f, 1.0f, 1.0f, 1000.0f);
        map.m_Camera.SetPosition(Vector3(10.0f, 100.0f, 20.0f));
    }
    LevelMap map;
};

TEST(LevelMapScreen, ScreenPointsLandOnTheGroundUnderTheCamera)
{
    ScreenMap s;
    Vector3 p;
    ASSERT_TRUE(s.map.ScreenToWorld(100, 50, s.map.m_Camera, kRect, p));
    EXPECT_NEAR(p.x, 10.0f, 1e-4f);
    EXPECT_NEAR(p.z, 20.0f, 1e-4f);
    EXPECT_NEAR(p.y, 100.0f, 1e-4f);
    const float p11 = s.map.m_Camera.GetProjection().m[0][0];
    ASSERT_TRUE(s.map.ScreenToWorld(0, 50, s.map.m_Camera, kRect, p));
    EXPECT_NEAR(p.x, 10.0f - 1.0f / p11, 1e-4f);
    ASSERT_TRUE(s.map.ScreenToWorld(100, 0, s.map.m_Camera, kRect, p));
    EXPECT_GT(p.z, 20.0f); // the top of the screen is further along z
    EXPECT_FALSE(s.map.ScreenToWorld(201, 50, s.map.m_Camera, kRect, p));
    EXPECT_FALSE(s.map.ScreenToWorld(100, -1, s.map.m_Camera, kRect, p));
    s.map.m_Camera.SetProjectionMode(1);
    EXPECT_FALSE(s.map.ScreenToWorld(100, 50, s.map.m_Camera, kRect, p));
}

TEST(LevelMapScreen, JumpZonesAreHitInsideTheirProjectedCorners)
{
    ScreenMap s;
    s.map.m_Floors[0].FirstJumpZone = 0;
    s.map.m_Floors[0].NumJumpZones = 1;
    s.map.m_JumpZones.Add(LevelMap::Floor::JumpZone{100, 100, 200, 150, 1});
    // World (x, 0, z) lands on screen (x, z) in a 2 x 2 rectangle.
    Matrix4 m;
    m.SetZero();
    m.m[0][0] = 1, m.m[3][0] = -1, m.m[2][1] = -1, m.m[3][1] = 1, m.m[3][3] = 1;
    const float rect[4] = {0, 0, 2, 2};
    EXPECT_EQ(s.map.GetJumpZoneAt(m, rect, 100, 150, 0), 1);
    EXPECT_EQ(s.map.GetJumpZoneAt(m, rect, 200, 100, 0), 1);
    EXPECT_EQ(s.map.GetJumpZoneAt(m, rect, 99, 120, 0), -1);
    EXPECT_EQ(s.map.GetJumpZoneAt(m, rect, 150, 151, 0), -1);
    EXPECT_EQ(s.map.GetJumpZoneAt(m, rect, 150, 120, 1), -1); // the other floor has none
    EXPECT_EQ(s.map.GetJumpZoneAt(m, rect, 150, 120, 5), -1);
}

TEST(LevelMapScreen, ThePadPansZoomsAndSwitchesFloors)
{
    ScreenMap s;
    struct Pan
    {
        int16_t x;
        bool moves;
    };
    for (const Pan& c : {Pan{8689, false}, Pan{8690, true}, Pan{-32768, true}})
    {
        float size = 800.0f;
        Vector3 centre(0, 0, 0);
        LevelMap::PadState pad;
        pad.leftX = c.x;
        s.map.HandlePad(pad, 0.1f, size, centre, 0, true, 1280, 720);
        EXPECT_EQ(centre.x != 0.0f, c.moves) << c.x;
        EXPECT_EQ(centre.z, 0.0f);
        EXPECT_EQ(size, 800.0f);
        if (c.x < 0)
        {
            EXPECT_LT(centre.x, 0.0f);
        }
    }
    struct Zoom
    {
        float size;
        float step;
    };
    const float full = 700.0f * 24078.0f / 24079.0f;
    for (const Zoom& c : {Zoom{800, full}, Zoom{200, 0.4f * full}, Zoom{1600, 4.0f * full}})
    {
        float size = c.size;
        Vector3 centre(0, 0, 0);
        LevelMap::PadState pad;
        pad.rightY = 32767;
        s.map.HandlePad(pad, 1.0f, size, centre, 0, false, 1280, 720);
        EXPECT_NEAR(c.size - size, c.step, 0.01f) << c.size;
    }
    // Outside the zoom range nothing changes.
    float size = 2100.0f;
    Vector3 centre(0, 0, 0);
    LevelMap::PadState stick;
    stick.rightY = -32767;
    s.map.HandlePad(stick, 1.0f, size, centre, 0, false, 1280, 720);
    EXPECT_EQ(size, 2100.0f);

    // A trigger held while the map opens zooms only once let go and pressed again.
    LevelMap::PadState trigger;
    trigger.rightTrigger = 255;
    size = 800.0f;
    s.map.HandlePad(trigger, 1.0f, size, centre, 0, true, 1280, 720);
    s.map.HandlePad(trigger, 1.0f, size, centre, 0, false, 1280, 720);
    EXPECT_EQ(size, 800.0f);
    LevelMap::PadState released;
    s.map.HandlePad(released, 1.0f, size, centre, 0, false, 1280, 720);
    s.map.HandlePad(trigger, 1.0f, size, centre, 0, false, 1280, 720);
    EXPECT_LT(size, 800.0f);

    // Up goes to the previous floor, down to the next, both wrapping.
    LevelMap::PadState up;
    up.released = LevelMap::PadState::BUTTON_UP;
    EXPECT_EQ(s.map.HandlePad(up, 0.0f, size, centre, 0, false, 1280, 720), 1);
    LevelMap::PadState down;
    down.released = LevelMap::PadState::BUTTON_DOWN;
    EXPECT_EQ(s.map.HandlePad(down, 0.0f, size, centre, 1, false, 1280, 720), 0);
}

// Runs the mouse frames; the view's size, centre and the last floor.
struct Frames
{
    explicit Frames(LevelMap& m) : map(m) {}
    int32_t Run(const LevelMap::MouseState& mouse, bool reset = false, float icon = 16.0f)
    {
        bool click = clickIn;
        floor = map.HandleMouse(mouse, kRect, 1.0f, size, centre, floor, reset, icon, icon, dragging, click);
        clickOut = click;
        return floor;
    }
    LevelMap& map;
    float size = 1000.0f;
    Vector3 centre{0, 0, 0};
    int32_t floor = 0;
    bool dragging = false;
    bool clickIn = false;
    bool clickOut = false;
};

LevelMap::MouseState At(int32_t x, int32_t y, bool left = false, bool right = false)
{
    LevelMap::MouseState m;
    m.x = x, m.y = y, m.left = left, m.right = right;
    return m;
}

TEST(LevelMapScreen, ClicksZoomInAndDragsPan)
{
    struct Case
    {
        int32_t dx, dy;
        bool zooms;
    };
    for (const Case& c : {Case{2, 0, true}, Case{0, 2, true}, Case{3, 0, false}, Case{0, 3, false}})
    {
        ScreenMap s;
        Frames f(s.map);
        f.Run(At(150, 50), true);
        f.Run(At(150, 50, true));
        f.Run(At(150 + c.dx, 50 + c.dy, true));
        EXPECT_EQ(f.dragging, !c.zooms) << c.dx << "," << c.dy;
        f.Run(At(150 + c.dx, 50 + c.dy));
        if (c.zooms)
        {
            // One third of a second is over at once with a frame of a second: 0.6 of the size, the
            // centre on the clicked point.
            EXPECT_FLOAT_EQ(f.size, 600.0f);
            EXPECT_GT(f.centre.x, 10.3f); // camera x 10 plus a quarter of the view
        }
        else
        {
            EXPECT_FLOAT_EQ(f.size, 1000.0f);
            EXPECT_NE(f.centre.x + f.centre.z, 0.0f); // the floor followed the cursor
            if (c.dy != 0)
            {
                // Down the screen by 3 of 100 pixels moves the centre up the map by that share.
                s.map.m_Camera.UpdateProjection();
                const float scale = s.map.m_Camera.GetProjection().m[1][1];
                EXPECT_NEAR(f.centre.z, 3.0f / 100.0f * 2.0f / scale, 1e-4f);
            }
        }
    }
    // A click the HUD asked for is handed back instead of zooming.
    ScreenMap s;
    Frames f(s.map);
    f.Run(At(150, 50), true);
    f.Run(At(150, 50, true));
    f.clickIn = true;
    f.Run(At(150, 50));
    EXPECT_TRUE(f.clickOut);
    EXPECT_FLOAT_EQ(f.size, 1000.0f);
}

TEST(LevelMapScreen, RightClicksZoomOutUpToTheFullView)
{
    for (const auto& [from, to] :
         {std::pair{1000.0f, 1700.0f}, std::pair{1500.0f, 2000.0f}, std::pair{2000.0f, 2000.0f}})
    {
        ScreenMap s;
        Frames f(s.map);
        f.size = from;
        f.Run(At(100, 50), true);
        f.Run(At(100, 50, false, true));
        f.Run(At(100, 50));
        EXPECT_FLOAT_EQ(f.size, to) << from;
        EXPECT_EQ(f.centre.x, 0.0f);
    }
    ScreenMap s;
    Frames f(s.map);
    LevelMap::MouseState wheel = At(100, 50);
    wheel.wheel = -1;
    EXPECT_EQ(f.Run(wheel, true), 1);
    wheel.wheel = 1;
    EXPECT_EQ(f.Run(wheel), 0);
    // On the view's edge the cursor is not inside it: the wheel does nothing there.
    for (const auto& [x, y] : {std::pair{100, 0}, std::pair{0, 50}, std::pair{100, 100}, std::pair{200, 50}})
    {
        LevelMap::MouseState edge = At(x, y);
        edge.wheel = -1;
        EXPECT_EQ(f.Run(edge), 0) << x << "," << y;
    }
    LevelMap::MouseState escape = At(100, 50);
    escape.lastKey = 1;
    f.Run(escape);
    EXPECT_TRUE(s.map.TakeCloseRequest());
    EXPECT_FALSE(s.map.TakeCloseRequest());
}

TEST(LevelMapScreen, TheWaypointIsPlacedMovedAndTakenAway)
{
    ScreenMap s;
    Frames f(s.map);
    LevelMap::MouseState enter = At(120, 40);
    enter.lastKey = 28;
    f.Run(enter, true, 0.0f);
    EXPECT_EQ(s.map.m_TargetFloor, -1); // no icon: nothing placed
    f.Run(enter);
    EXPECT_EQ(s.map.m_TargetFloor, 0);
    Vector3 placed;
    ASSERT_TRUE(s.map.ScreenToWorld(120, 40, s.map.m_Camera, kRect, placed));
    EXPECT_FLOAT_EQ(s.map.m_TargetPos.x, placed.x);
    f.Run(enter, false, -1.0f);
    EXPECT_EQ(s.map.m_TargetFloor, 0); // no icon: nothing taken away either
    f.Run(enter);
    EXPECT_EQ(s.map.m_TargetFloor, -1);
    // On another floor a placement moves the waypoint there.
    f.Run(enter);
    f.floor = 1;
    LevelMap::MouseState middle = At(60, 60);
    middle.middle = true;
    f.Run(middle);
    f.Run(At(60, 60));
    EXPECT_EQ(s.map.m_TargetFloor, 1);
}

} // namespace
} // namespace Vesk::kavrel
