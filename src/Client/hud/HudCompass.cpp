// The compass strip near the top left of the in-game HUD: N, S, E and W by the camera's heading,
// the open tasks' marks as numbered icons (with an arrow when a mark lies on another floor level)
// and the player's own map mark.
#include "Client/hud/HudRadarShared.h"

#include "Client/characters/BaseCombatActor.h"
#include "Client/app/CameraObject.h"
#include "Client/hud/HudUtils.h"
#include "Client/app/Level.h"
#include "Client/app/LevelMap.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"
#include "Visibility/Camera.h"
#include "World/IWorld.h"

#include <algorithm>
#include <cmath>

namespace Vesk::hud
{

namespace
{

// Turns a direction's yaw difference from the camera into a place on a horizontal strip: Heading
// gives a fraction, DrawCompass turns it into an offset from the strip's centre, and BackFade
// thins out what lies behind. DrawCompass paints strip, letters, task marks and own mark in that
// order, so later parts lie over earlier ones. The state kept here between calls is
// g_CompassBlink, which hides the tracked task's icon while it is false. Offsets are in strip
// lengths until multiplied by L, the strip's length in pixels.
constexpr float kPi = 3.14159265358979f;
bool g_CompassBlink = false;

// Clamps the opacity to 0..1 and truncates it to a byte, so 0.5 with 0xFFFFFF gives 0x7FFFFFFF. A
// top byte already in rgb is dropped.
uint32_t Alpha(float a, uint32_t rgb)
{
    return uint32_t(int32_t(std::clamp(a, 0.0f, 1.0f) * 255.0f)) << 24 | (rgb & 0xFFFFFFu);
}

// How far round behind the camera the direction lies: 0.5 straight ahead, 0 and 1 behind.
float Heading(const Vector3& camera, const Vector3& d)
{
    // A yaw difference of 0 gives 0.5; a quarter turn to either side gives 0.25 or 0.75, the two
    // ends of the visible strip.
    return (kPi - GetYawDifference(camera, d)) / (2.0f * kPi);
}

// The fade of a mark near the back of the strip.
float BackFade(float f)
{
    // Opacity falls off linearly over the rear half circle: 0.125 and 0.875 both give 0.5, while
    // the whole front half stays at 1.
    if (f < 0.25f)
        return 4.0f * f;
    if (f > 0.75f)
        return 1.0f - 4.0f * (f - 0.75f);
    return 1.0f;
}

// An index outside the map's floors, or a missing map, comes back unchanged, so callers can
// compare two results without checking first.
int32_t FloorLevel(const kavrel::LevelMap* map, int32_t floor)
{
    if (map != nullptr && floor >= 0 && floor < map->m_NumFloors)
        return map->m_Floors[floor].RealFloor;
    return floor;
}

void DrawArrow(ui::Server* ui, int32_t markLevel, int32_t ownLevel, float x, float top, float bottom)
{
    if (markLevel == ownLevel)
        return;
    const ui::Sprite* arrow = s_Sprites[markLevel > ownLevel ? SPR_MARK_UP : SPR_MARK_DOWN];
    if (arrow == nullptr)
        return;
    const float w = float(arrow->m_Width) * s_ScaleX, h = float(arrow->m_Height) * s_ScaleY;
    // Higher: over the icon; lower: under it.
    const float y = markLevel > ownLevel ? top - h : bottom;
    // The anchor is centred in x. For a higher mark the arrow's lower edge touches the icon's top;
    // for a lower one its upper edge touches the icon's bottom.
    draw::Sprite(ui, *arrow, x - w / 2.0f, y, x + w / 2.0f, y + h, 0xFFFFFFFFu);
}

} // namespace

void ResetCompassBlink()
{
    g_CompassBlink = false;
}

// The strip position of a direction for the compass's tests: the unclamped and the task marks'
// clamped offsets from the centre in strip lengths.
float CompassOffset(const Vector3& camera, const Vector3& d, bool clamped)
{
    // Equals 1 - 2 * Heading: straight ahead 0, a quarter turn 0.5 in size, directly behind 1.
    // DrawCompass spells out the same formula itself, so a change to one must be made in the
    // other.
    const float o = (1.0f - Heading(camera, d)) * 2.0f - 1.0f;
    return clamped ? std::clamp(o, -0.5f, 0.5f) : o;
}

// dt only drives the tracked mark's blink and k only goes to the font scale. Strip and letters
// need just the camera; the marks also need the player's node and the map.
void DrawCompass(float dt, float k)
{
    ui::Server* ui = ui::g_sgUI;
    kavrel::Level* level = GetActiveLevel();
    if (ui == nullptr || level == nullptr)
        return;
    // A background drawer or dialog mode hides the compass, except while a tutorial highlight is
    // set (anything but -1).
    if ((background::FNDraw != nullptr || s_DialogMode) && game::TutorialHighlight == -1)
        return;
    const kavrel::CameraObject* cameraObject = level->GetActiveCamera();
    if (cameraObject == nullptr)
        return;
    Vector3 view = cameraObject->GetCamera()->GetDirection();
    view.y = 0.0f;
    // Looking straight up or down leaves no horizontal part, so the view falls back to +z, which
    // is the direction of N.
    if (view.GetLength() < 0.000001f)
        view = Vector3(0.0f, 0.0f, 1.0f);
    const float sx = s_ScaleX, sy = s_ScaleY, H = float(s_ScreenHeight), W = float(s_ScreenWidth);
    // The thickness never drops under 2 pixels, however small the vertical scale: at 0.5 it is
    // still 2, not 1.
    const float L = 100.0f * sx, t = std::max(2.0f, 2.0f * sy);
    const float x0 = 0.25f * L + 40.0f * sx, y = 70.0f * sy;
    const float xc = x0 + L / 2.0f;
    const ui::Sprite* line = s_Sprites[SPR_C_VLINE];
    if (line != nullptr)
    {
        // A half-transparent copy, shifted by half the thickness, goes down first so that the line
        // covers most of it.
        draw::Sprite(ui, *line, x0 + t / 2.0f, y + t / 2.0f, x0 + L + t / 2.0f, y + t + t / 2.0f, 0x80ffffffu);
        // The line itself with the UI server's alpha program.
        draw::AlphaProgram(true);
        draw::Sprite(ui, *line, x0, y, x0 + L, y + t, 0xFFFFFFFFu);
        draw::AlphaProgram(false);
    }
    // The letters.
    SetFontScale(2, 0.8f, 0.7f, s_WideScreen ? 720.0f : 960.0f, k);
    static const char* const kLetters[4] = {"N", "S", "E", "W"};
    // Parallel to kLetters by index: N is +z, S is -z, E is +x and W is -x.
    const Vector3 kDirections[4] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}};
    for (int32_t i = 0; i < 4; ++i)
    {
        const float f = Heading(view, kDirections[i]);
        // Not clamped, unlike the marks: a letter slides past the strip's end while it fades. At f
        // = 0.125 it stands 0.75 L from the centre at half opacity.
        const float x = xc + ((1.0f - f) * 2.0f - 1.0f) * L;
        // The tick appears only within the strip; the bounds are a little wider than 0.25 and
        // 0.75, so rounding does not drop it right at an end.
        if (f > 0.249f && f < 0.751f && line != nullptr)
            draw::Sprite(ui, *line, x - t / 2.0f, y - 3.0f * t, x + t / 2.0f, y, 0xFFFFFFFFu);
        const float a = BackFade(f);
        int32_t tw = 0, th = 0;
        ui->GetTextExtent(2, kLetters[i], tw, th);
        const float ty = (60.0f * sy - 1.2f * float(th)) / H;
        const float tx = x - float(tw) / 2.0f;
        draw::Text(ui, 2, (tx + 1.0f) / W, ty + 1.0f / H, Alpha(a * 0.5f, 0), kLetters[i]);
        draw::Text(ui, 2, tx / W, ty, Alpha(a, 0xFFFFFF), kLetters[i]);
    }

    kavrel::BaseCombatActor* player = GetControlledCharacter(level);
    kavrel::LevelMap* map = level->m_Map;
    if (player == nullptr || player->m_Node == nullptr || map == nullptr)
        return;
    IWorld* world = level->GetWorld();
    const Vector3 own = player->m_Node->GetWorldPosition();
    const int32_t ownLevel =
        FloorLevel(map, world != nullptr ? int32_t(world->GetNodeMapZone(player->m_Node)) : 0);
    const uint32_t playerBit = GetControlledPlayerBit(level);

    // The task marks, numbered by the open tasks in order; the tracked one in front while its card shows.
    const int32_t tasks = CountRadarTasks(level);
    int32_t order[kMaxRadarTasks] = {};
    int32_t numbers[kMaxRadarTasks] = {};
    int32_t open = 0, numOrder = 0;
    for (int32_t i = 0; i < tasks; ++i)
        if ((level->m_MissionTasks[i].flags & kavrel::Level::MissionTask::FLAG_COMPLETED) == 0)
        {
            // Completed tasks keep number 0 and use up no number: open, completed, open gives
            // numbers 1, 0, 2 and order 0, 2.
            numbers[i] = ++open;
            order[numOrder++] = i;
        }
    int32_t tracked = -1;
    // A number above 0 means the task is open and therefore in the order array, which the searches
    // in the rotation rely on.
    if (s_TaskMarkerIndex >= 0 && s_TaskMarkerAlpha > 0.1f && s_TaskMarkerIndex < tasks &&
        numbers[s_TaskMarkerIndex] > 0)
    {
        tracked = s_TaskMarkerIndex;
        // Moves the tracked task to the front and keeps the others in order: 0, 2, 3 with 2
        // tracked becomes 2, 0, 3.
        std::rotate(order, std::find(order, order + numOrder, tracked), std::find(order, order + numOrder, tracked) + 1);
        StepBlink(g_CompassBlink, dt);
    }
    constexpr uint32_t kWanted = 0x1u | 0x2u | 0x20u;
    // Runs from the back of the order, so the tracked task, or else the lowest number, is painted
    // last and ends up on top.
    for (int32_t o = numOrder - 1; o >= 0; --o)
    {
        const int32_t i = order[o];
        const int32_t number = numbers[i];
        if (i == tracked && !g_CompassBlink)
            continue;
        // Icons cover the numbers 1 to 9; the marks of a tenth open task are passed over.
        const ui::Sprite* icon = number >= 1 && number <= 9 ? s_GadgetIcons[number - 1] : nullptr;
        for (int32_t m = 0; m < map->m_NumMarks; ++m)
        {
            kavrel::LevelMap::Mark& mark = map->m_Marks[m];
            if (mark.Id != uint32_t(level->m_MissionTasks[i].id) || (mark.Flags & kWanted) != kWanted)
                continue;
            // Comes before the mask, position and floor are read: mark refers to the map's own
            // entry, so whatever the update changes there is seen below.
            if ((mark.Flags & kavrel::LevelMap::Mark::FLAG_LINK_ACTOR) != 0)
                map->UpdateLinkedMark(m);
            if (!PlayerMaskAllows(mark.PlayerMask, playerBit) || icon == nullptr)
                continue;
            Vector3 d = mark.Position - own;
            d.y = 0.0f;
            // A mark straight above or below the player has no horizontal direction; leaving d as
            // it is avoids a division by zero.
            if (d.GetLength() > 0.000001f)
                d = d * (1.0f / d.GetLength());
            const float f = Heading(view, d);
            // Marks behind the camera stick to the nearer end of the strip. At f = 0.125 the
            // offset 0.75 is cut to 0.5 and the fade gives half opacity; the tracked mark stays
            // fully opaque.
            const float x = xc + std::clamp((1.0f - f) * 2.0f - 1.0f, -0.5f, 0.5f) * L;
            const float s = i == tracked ? 0.95f : 0.7f;
            const float w = s * float(icon->m_Width) * sx, h = s * float(icon->m_Height) * sy;
            const float a = i == tracked ? 1.0f : BackFade(f);
            draw::Sprite(ui, *icon, x - w / 2.0f, y - h / 2.0f, x + w / 2.0f, y + h / 2.0f, Alpha(a, 0xFFFFFF));
            // A negative CompassFloor means the mark gets no arrow.
            if (mark.CompassFloor >= 0)
                DrawArrow(ui, FloorLevel(map, mark.CompassFloor), ownLevel, x, y - h / 2.0f, y + h / 2.0f);
        }
    }
    // The player's own mark below the strip.
    const ui::Sprite* pnt = s_Sprites[SPR_MARK_PNT];
    // A negative target floor means there is no own mark to show.
    if (map->m_TargetFloor >= 0 && pnt != nullptr)
    {
        Vector3 d = map->m_TargetPos - own;
        d.y = 0.0f;
        if (d.GetLength() > 0.000001f)
            d = d * (1.0f / d.GetLength());
        const float x = xc + std::clamp((1.0f - Heading(view, d)) * 2.0f - 1.0f, -0.5f, 0.5f) * L;
        const float w = float(pnt->m_Width) * sx, h = float(pnt->m_Height) * sy;
        const float top = 2.0f * t + 70.0f * sy + h / 4.0f;
        // Both passes hit the same place, so under ordinary alpha blending the soft pixels get
        // denser: 0.5 coverage becomes 0.75.
        for (int32_t i = 0; i < 2; ++i)
            draw::Sprite(ui, *pnt, x - w / 2.0f, top, x + w / 2.0f, top + h, 0xFFFFFFFFu);
        DrawArrow(ui, FloorLevel(map, map->m_TargetFloor), ownLevel, x, top, top + h);
    }
}

} // namespace Vesk::hud
