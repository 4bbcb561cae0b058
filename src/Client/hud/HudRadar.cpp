// The instinct radar: the round widget in the upper left corner while instinct mode is on. It
// shows from above, turned with the player's facing, the characters around him coloured by their
// awareness of him, the view cones of the guards, the numbered marks of the open tasks and the
// player's own waypoint; around the screen centre a ring marks every nearby watcher.
#include "Client/hud/HudRadarShared.h"

#include "Client/app/AI_IActor.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/hud/HudUtils.h"
#include "Client/app/Level.h"
#include "Client/app/LevelMap.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"
#include "Visibility/Camera.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"
#include "World/VmfNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vesk::hud
{

namespace
{

// The limits of the arrays DrawRadar keeps on its stack. Past the last two a character still gets
// his point on the disc, but no pin on the ring or no cone.
constexpr int32_t kMaxCandidates = 256;
constexpr int32_t kMaxWatchers = 32;
constexpr int32_t kMaxCones = 32;
constexpr uint32_t kZoomProperty = 0x4C5A6F6Du; // 'LZom'

// Phase handed to RadarColour, advancing by 4 per second.
float g_Pulse = 0.0f;
// Strength and hold time of the watch ring in one value: up to 1 it is the opacity, above 1 it is
// the time left at full strength. DrawRing steps it.
float g_RingFade = 0.0f;
bool g_TaskBlink = false;

// A character with an AI, kept for the ring. u and v are his unclamped place on the disc, so the
// direction stays right for one beyond the rim.
struct Watcher
{
    kavrel::BaseActor* actor;
    float u, v;
    uint32_t colour;
};

// A view cone's owner and its tip in screen pixels. DrawCones uses the actor's AI and node
// unchecked, so an entry must have both.
struct Cone
{
    kavrel::BaseActor* actor;
    float x, y;
    uint32_t colour;
};

// The radar's projection of one frame: the disc, and the camera's view and scales.
struct Disc
{
    float left, top, width, height, cx, cy, rx, ry;
    Matrix4 view;
    // The x and y scales of the orthographic projection. They are enough to project a point, as
    // depth plays no part in it.
    float mx, my;

    // u, v across the disc of a world point.
    void Project(const Vector3& p, float& u, float& v) const
    {
        const Vector3 q = view.TransformPoint(p);
        u = (q.x * mx + 1.0f) * 0.5f;
        // Screen rows run downwards, so the view's y is flipped: a point at the top edge of the
        // view gets v 0, the centre 0.5.
        v = (1.0f - q.y * my) * 0.5f;
    }
    // The screen point of u, v; on the rim when it lies outside the disc (inside: true).
    bool Place(float u, float v, float& x, float& y) const
    {
        // The distance from the centre in radii. With a width of 116 and a radius of 58, u 1.5 and
        // v 0.5 give dx 2: outside, so the point is pulled back to 58 pixels right of the centre.
        // The division below is never by zero, since n is above 1 there.
        const float dx = (u - 0.5f) * width / rx, dy = (v - 0.5f) * height / ry;
        if (dx * dx + dy * dy <= 1.0f)
        {
            x = left + u * width;
            y = top + v * height;
            return true;
        }
        const float n = std::sqrt(dx * dx + dy * dy);
        x = cx + dx / n * rx;
        y = cy + dy / n * ry;
        return false;
    }
};

void DrawCentred(ui::Server* ui, const ui::Sprite* s, float x, float y, float w, float h, uint32_t colour)
{
    if (s != nullptr)
        draw::Sprite(ui, *s, x - w / 2.0f, y - h / 2.0f, x + w / 2.0f, y + h / 2.0f, colour);
}

kavrel::BaseActor* ActorOfNode(kavrel::Level* level, const void* node)
{
    return level->FindActorByNode(node);
}

bool DrawnThisFrame(kavrel::BaseActor* actor)
{
    return actor->m_Node != nullptr && actor->m_Node->IsClassID(NODE_CLASSID_VMF) &&
           static_cast<const VmfNode*>(actor->m_Node)->IsDrawnThisFrame();
}

bool InBox(const Box3& box, const Vector3& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

// The floor's level number, or the floor index itself when the map has no such floor.
int32_t FloorLevel(const kavrel::LevelMap* map, int32_t floor)
{
    if (map != nullptr && floor >= 0 && floor < map->m_NumFloors)
        return map->m_Floors[floor].RealFloor;
    return floor;
}

// level->m_Map must be set, which DrawRadar checks. numbers has kMaxRadarTasks entries, so the
// task count must not exceed that.
void DrawTaskMarks(ui::Server* ui, kavrel::Level* level, const Disc& disc, float dt, int32_t playerFloor)
{
    kavrel::LevelMap* map = level->m_Map;
    const int32_t tasks = CountRadarTasks(level);
    const uint32_t playerBit = GetControlledPlayerBit(level);
    int32_t numbers[kMaxRadarTasks] = {};
    int32_t open = 0;
    // Open tasks are numbered in list order without gaps and completed ones keep 0, which drawTask
    // skips: open, completed, open gives 1, 0, 2.
    for (int32_t i = 0; i < tasks; ++i)
        if ((level->m_MissionTasks[i].flags & kavrel::Level::MissionTask::FLAG_COMPLETED) == 0)
            numbers[i] = ++open;
    int32_t tracked = -1;
    if (s_TaskMarkerIndex >= 0 && s_TaskMarkerAlpha > 0.1f)
    {
        tracked = s_TaskMarkerIndex < tasks ? s_TaskMarkerIndex : -1;
        StepBlink(g_TaskBlink, dt);
    }
    // A mark must carry all three bits to be shown.
    constexpr uint32_t kWanted = 0x1u | 0x2u | 0x20u;
    const int32_t playerLevel = FloorLevel(map, playerFloor);
    const auto drawTask = [&](int32_t i)
    {
        const int32_t number = numbers[i];
        if (number < 1 || number > 9 || (i == tracked && !g_TaskBlink))
            return;
        const ui::Sprite* icon = s_GadgetIcons[number - 1];
        if (icon == nullptr)
            return;
        const float k = i == tracked ? 0.95f : 0.85f;
        for (int32_t m = 0; m < map->m_NumMarks; ++m)
        {
            kavrel::LevelMap::Mark& mark = map->m_Marks[m];
            if (mark.Id != uint32_t(level->m_MissionTasks[i].id) || (mark.Flags & kWanted) != kWanted)
                continue;
            // A mark linked to an actor is refreshed before its floor and position are read below;
            // later, it would be drawn from old values.
            if ((mark.Flags & kavrel::LevelMap::Mark::FLAG_LINK_ACTOR) != 0)
                map->UpdateLinkedMark(m);
            // A negative floor shows the mark on every floor. Otherwise level numbers are compared
            // rather than indices, so two floors with the same number count as one.
            if (mark.CompassFloor >= 0 && FloorLevel(map, mark.CompassFloor) != playerLevel)
                continue;
            if (!PlayerMaskAllows(mark.PlayerMask, playerBit))
                continue;
            float u, v, x, y;
            disc.Project(mark.Position, u, v);
            // The result is ignored on purpose of placement: a mark outside the disc stays visible
            // on the rim and shows the direction.
            disc.Place(u, v, x, y);
            DrawCentred(ui, icon, x, y, k * float(icon->m_Width) * s_ScaleX, k * float(icon->m_Height) * s_ScaleY,
                        0xFFFFFFFFu);
        }
    };
    for (int32_t i = 0; i < tasks; ++i)
        if (i != tracked)
            drawTask(i);
    // The tracked task comes last so that its blinking, slightly larger icons lie over the others.
    if (tracked >= 0)
        drawTask(tracked);
}

void DrawWaypoint(ui::Server* ui, kavrel::Level* level, const Disc& disc, int32_t playerFloor)
{
    const kavrel::LevelMap* map = level->m_Map;
    // A negative floor means that no waypoint is set.
    if (map->m_TargetFloor < 0)
        return;
    float u, v, x, y;
    disc.Project(map->m_TargetPos, u, v);
    disc.Place(u, v, x, y);
    const ui::Sprite* mark = s_Sprites[SPR_MARK_PNT];
    if (mark == nullptr)
        return;
    const float w = float(mark->m_Width) * s_ScaleX, h = float(mark->m_Height) * s_ScaleY;
    DrawCentred(ui, mark, x, y, w, h, 0xFFFFFFFFu);
    const int32_t target = FloorLevel(map, map->m_TargetFloor), own = FloorLevel(map, playerFloor);
    if (target == own)
        return;
    const ui::Sprite* arrow = s_Sprites[target > own ? SPR_MARK_UP : SPR_MARK_DOWN];
    if (arrow == nullptr)
        return;
    const float aw = float(arrow->m_Width) * s_ScaleX, ah = float(arrow->m_Height) * s_ScaleY;
    // The arrow touches the mark's centre, standing above it when the waypoint is on a higher
    // level and hanging below it when on a lower one.
    if (target > own)
        draw::Sprite(ui, *arrow, x - aw / 2.0f, y - ah, x + aw / 2.0f, y, 0xFFFFFFFFu);
    else
        draw::Sprite(ui, *arrow, x - aw / 2.0f, y, x + aw / 2.0f, y + ah, 0xFFFFFFFFu);
}

void DrawCones(ui::Server* ui, const Disc& disc, const Cone* cones, int32_t count, kavrel::BaseActor* player,
               bool indoors)
{
    // Without the clipping programs the cones would spill over the disc: they are left out.
    if (count == 0 || g_pRenderSg == nullptr || g_pRenderSg->GetDevice() == nullptr ||
        s_ShaderActorRadarClip == nullptr || s_ShaderCopyRHW == nullptr)
        return;
    // What is queued so far has to be drawn before the programs change, or it would be drawn with
    // the cones' programs.
    draw::Flush(ui);
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight);
    // The disc's centre and radius are given as fractions of the screen, moved by half a pixel.
    const float c0[4] = {(disc.left + disc.rx - 0.5f) / W, (disc.top + disc.ry - 0.5f) / H, H / W / s_AspectScale,
                         (disc.rx - 0.5f) / W};
    draw::ConePrograms(c0);
    const float reach = indoors ? 100.0f : 250.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        const Cone& c = cones[i];
        kavrel::ai::IActor* ai = c.actor->m_AIActor;
        Vector3 d = ai->GetDirection(player);
        // Without a direction both edges would fall on the tip and the cone would vanish, so the
        // world's z axis is taken instead.
        if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
            d = Vector3(0.0f, 0.0f, 1.0f);
        const float half = ai->GetAngle(player) * 0.5f;
        const Vector3 origin = c.actor->m_Node->GetWorldPosition();
        float xy[6] = {c.x, c.y, 0, 0, 0, 0};
        for (int32_t e = 0; e < 2; ++e)
        {
            Matrix4 turn;
            // The two edges are the view direction turned by half the angle to either side: an
            // angle of 1 gives turns of 0.5 and -0.5.
            turn.SetRotationY(e == 0 ? half : -half);
            const Vector3 edge = turn.TransformVector(d);
            float u, v;
            // The far corners are projected but not pulled to the rim, which would bend the cone;
            // the programs cut it at the disc.
            disc.Project(origin + edge * reach, u, v);
            xy[2 + e * 2] = disc.left + u * disc.width;
            xy[3 + e * 2] = disc.top + v * disc.height;
        }
        // The cone takes the character's colour with a fixed opacity: 0xFFFF0000 becomes
        // 0xC0FF0000.
        const uint32_t colour = 0xC0000000u | (c.colour & 0xFFFFFFu);
        const uint32_t colours[3] = {colour, colour, colour};
        draw::Triangle(ui, xy, colours);
        draw::Flush(ui);
    }
    // Brings back the interface's programs for the marks that are drawn next.
    draw::UIPrograms(false);
}

// Steps the fade and draws the ring with a pin for each watcher. It runs with no watchers too, as
// the ring has to fade out after the last one is gone.
void DrawRing(ui::Server* ui, const Disc& disc, const Watcher* watchers, int32_t count, float dt, IWorld* world,
              kavrel::BaseActor* player)
{
    if (count > 0)
    {
        // With watchers the value climbs to 1 in a quarter of a second and then jumps to 4. Once
        // they are gone it falls by 1 per second, so the ring holds at full strength for about 3
        // seconds and fades during the fourth.
        g_RingFade += 4.0f * dt;
        if (g_RingFade > 1.0f)
            g_RingFade = 4.0f;
    }
    else
        g_RingFade = std::max(g_RingFade - dt, 0.0f);
    if (g_RingFade <= 0.0f)
        return;
    const float a = std::min(g_RingFade, 1.0f);
    // While appearing the ring grows from 32 to 512 units, with 272 at a fade of 0.5; while fading
    // out it keeps its full size.
    const float s = count > 0 && g_RingFade < 1.0f ? 32.0f + 480.0f * g_RingFade : 512.0f;
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight);
    const float rw = s * s_ScaleX, rh = s * s_ScaleY;
    DrawCentred(ui, s_Sprites[SPR_SPY_RADAR], W / 2.0f, H / 2.0f, rw, rh,
                uint32_t(int32_t(92.0f * a)) << 24 | 0x808080u);
    const ui::Sprite* pin = s_Sprites[SPR_LPCK_PINC];
    const WorldHandle own = world != nullptr && player->m_Node != nullptr ? world->GetNodeArea(player->m_Node)
                                                                          : WorldHandle(VESK_INVALID);
    for (int32_t i = 0; i < count; ++i)
    {
        const Watcher& w = watchers[i];
        float dx = (w.u - 0.5f) * disc.width, dy = (w.v - 0.5f) * disc.height;
        const float n = std::sqrt(dx * dx + dy * dy);
        // A pin shows direction and not distance. A watcher exactly at the centre has no
        // direction, so his pin goes to the top.
        if (n > 0.000001f)
            dx /= n, dy /= n;
        else
            dx = 0.0f, dy = -1.0f;
        float alpha = float(w.colour >> 24) * a;
        // A watcher in another area than the player gets a fainter pin: an opacity of 255 at half
        // fade gives 127.5, then 76.5, stored as 76.
        if (world != nullptr && w.actor->m_Node != nullptr && world->GetNodeArea(w.actor->m_Node) != own)
            alpha *= 0.6f;
        DrawCentred(ui, pin, W / 2.0f + dx * 0.99f * rw / 2.0f, H / 2.0f + dy * 0.99f * rh / 2.0f, 14.0f * s_ScaleX,
                    14.0f * s_ScaleY, uint32_t(int32_t(alpha)) << 24 | (w.colour & 0xFFFFFFu));
    }
}

} // namespace

// Finds the world box around the view volume by taking its eight corners back through the inverse
// view. depth is the far end, measured along the view; the near end comes from the projection.
void GetRadarViewBox(const Matrix4& view, Box3& box, const Vector3& eye, const Matrix4& projection, float depth)
{
    (void)eye;
    // Starts inside out, so that the first corner sets both ends.
    box.min = Vector3(1e7f, 1e7f, 1e7f);
    box.max = Vector3(-1e7f, -1e7f, -1e7f);
    Matrix4 inverse;
    view.GetInverse(inverse);
    // A perspective matrix has 0 in this place and its volume widens with z; an orthographic one
    // keeps the same half width, 1 / m[0][0], at both ends.
    const bool perspective = projection.m[3][3] == 0.0f;
    // The depth that the projection maps to 0, solved from z * m[2][2] + m[3][2] = 0.
    const float nearZ = projection.m[2][2] != 0.0f ? -projection.m[3][2] / projection.m[2][2] : 0.0f;
    const float zs[2] = {nearZ, depth};
    for (float z : zs)
    {
        const float k = perspective ? z : 1.0f;
        const float hx = projection.m[0][0] != 0.0f ? k / projection.m[0][0] : 0.0f;
        const float hy = projection.m[1][1] != 0.0f ? k / projection.m[1][1] : 0.0f;
        // Bit 0 of c picks the side and bit 1 the top or bottom, which gives the four corners at
        // this depth.
        for (int32_t c = 0; c < 4; ++c)
        {
            const Vector3 p = inverse.TransformPoint(Vector3((c & 1) != 0 ? hx : -hx, (c & 2) != 0 ? hy : -hy, z));
            box.min = Vector3(std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z));
            box.max = Vector3(std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z));
        }
    }
}

void ResetRadarState()
{
    g_TaskBlink = false;
    g_RingFade = 0.0f;
    g_Pulse = 0.0f;
}

float GetRadarRingFade()
{
    return g_RingFade;
}

// Builds the frame's projection, gathers and filters the characters, then draws from back to
// front: panel, points, cones, task marks, waypoint and ring. Without an interface, a world or a
// player with a node it returns early, and the pulse and the ring's fade stand still.
void DrawRadar(float dt, float aspect)
{
    ui::Server* ui = ui::g_sgUI;
    kavrel::Level* level = GetActiveLevel();
    IWorld* world = level != nullptr ? level->GetWorld() : nullptr;
    kavrel::BaseCombatActor* player = GetControlledCharacter(level);
    if (ui == nullptr || world == nullptr || player == nullptr || player->m_Node == nullptr)
        return;
    g_Pulse += 4.0f * dt;
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight), sx = s_ScaleX, sy = s_ScaleY;
    const float backX = 0.02734375f * W, backY = 0.0472222f * H;
    if (const ui::Sprite* back = s_Sprites[SPR_RADAR_BACK])
        draw::Sprite(ui, *back, backX, backY, backX + float(back->m_Width) * sx, backY + float(back->m_Height) * sy,
                       0xFFFFFFFFu);
    Disc disc{};
    // The disc's edges are cut to whole pixels. The width is taken from the cut right edge, so it
    // can differ a little from twice rx.
    disc.left = float(int32_t(backX + 50.0f * sx));
    disc.top = float(int32_t(backY + 12.0f * sy));
    disc.width = float(int32_t(disc.left + 116.0f * sx)) - disc.left;
    disc.height = float(int32_t(disc.top + 116.0f * sy)) - disc.top;
    disc.rx = 58.0f * sx;
    disc.ry = 58.0f * sy;
    disc.cx = disc.left + disc.rx;
    disc.cy = disc.top + disc.ry;

    // Indoors the radar zooms in, unless the room keeps the outdoor zoom: such a room is taken as
    // outdoors throughout (the camera, the cones' reach and the candidates outside the box).
    INode* own = player->m_Node;
    const WorldHandle area = world->GetNodeArea(own);
    bool indoors = area != WorldHandle(VESK_INVALID);
    float zoom = 9.0f;
    if (indoors)
    {
        int32_t keep = 0;
        if (world->GetRoomProperty(area, int32_t(kZoomProperty), &keep) && keep != 0)
            indoors = false;
        else
            zoom = 11.5f;
    }
    // 400 outdoors and 150 indoors. It enters both the eye's height and the projection's range, so
    // the two have to change together.
    const float h = 1300.0f - 100.0f * zoom;
    const Vector3 position = own->GetWorldPosition();
    // Turned with the player's facing: his forward direction points up the disc.
    const float yaw = GetYawDifference(Vector3(0.0f, 0.0f, 1.0f), own->GetWorldMatrix().GetRow(2));
    const Vector3 up(std::sin(yaw), 0.0f, std::cos(yaw));
    const Vector3 forward(0.0f, -1.0f, 0.0f);
    // Looking straight down, a yaw of 0 puts the world's z axis up the disc and its x axis to the
    // right.
    const Vector3 right(up.z, 0.0f, -up.x);
    const Vector3 eye = position + Vector3(0.0f, 50000.0f + h, 0.0f);
    BuildViewMatrix(right, up, forward, eye, disc.view);
    Matrix4 projection;
    const float camAspect = disc.width > 0.0f ? disc.height / disc.width / (aspect != 0.0f ? aspect : 1.0f) : 1.0f;
    BuildOrthoProjection(3.14159265f / 2.0f, camAspect, h, h + 100000.0f, projection);
    disc.mx = projection.m[0][0];
    disc.my = projection.m[1][1];

    // The candidates: the characters' nodes in the radar's box, and indoors those drawn this frame.
    Box3 box;
    GetRadarViewBox(disc.view, box, eye, projection, 100000.0f);
    // The view reaches far above and below the player, so the box is cut to 200 units either way
    // to leave out characters much higher or lower.
    box.min.y = position.y - 200.0f;
    box.max.y = position.y + 200.0f;
    void* found[kMaxCandidates] = {};
    int32_t n = 0;
    if (ITraceCollision* trace = world->GetTraceContext(0))
        n = std::clamp(trace->CollectObjects(box, found, kMaxCandidates, 4, own, 0, nullptr), 0, kMaxCandidates);
    kavrel::BaseActor* candidates[kMaxCandidates] = {};
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        // The player's own node is passed over before the check, so it does not count as a node
        // without an actor.
        kavrel::BaseActor* actor = found[i] != own ? ActorOfNode(level, found[i]) : nullptr;
        if (found[i] != own && VESK_HUD_CHECK(actor != nullptr, "actors[i]->GetUserDataID()=='BACT'"))
            candidates[count++] = actor;
    }
    if (indoors && count < kMaxCandidates - 2)
        for (ListStruct* l = level->m_Actors.BeginIt; l != nullptr && count < kMaxCandidates - 1; l = l->NextIt)
        {
            auto* actor = static_cast<kavrel::BaseActor*>(static_cast<kavrel::ObjectClass*>(l));
            // The list holds characters the box has already given, so those are looked up first
            // and nobody is drawn twice.
            if (actor == player || !DrawnThisFrame(actor) ||
                std::find(candidates, candidates + count, actor) != candidates + count)
                continue;
            candidates[count++] = actor;
        }

    const uint32_t playerZone = world->GetNodeMapZone(own);
    Watcher watchers[kMaxWatchers];
    Cone cones[kMaxCones];
    int32_t numWatchers = 0, numCones = 0;
    const ui::Sprite* point = s_Sprites[SPR_RADAR_POINT];
    for (int32_t i = 0; i < count; ++i)
    {
        kavrel::BaseActor* actor = candidates[i];
        if (actor == player || actor->m_Node == nullptr || actor->HasFlag(0x40u) || actor->HasFlag2(0x4u) ||
            actor->HasFlag(kavrel::BaseActor::F_MARKSKIPSENSE) || world->GetNodeMapZone(actor->m_Node) != playerZone)
            continue;
        const Vector3 p = actor->m_Node->GetWorldPosition();
        // The box search goes by nodes, so the character's own position is tested again. Indoors
        // one who was drawn this frame counts even outside the box and ends up on the rim if he is
        // off the disc.
        if (!InBox(box, p) && !(indoors && DrawnThisFrame(actor)))
            continue;
        const uint32_t colour = RadarColour(actor, player, g_Pulse);
        float u, v, x, y;
        disc.Project(p, u, v);
        const bool inside = disc.Place(u, v, x, y);
        const bool hasAI = actor->m_AIActor != nullptr;
        if (hasAI && numWatchers < kMaxWatchers)
            watchers[numWatchers++] = {actor, u, v, colour};
        if (point != nullptr)
            DrawCentred(ui, point, x, y, 0.6f * float(point->m_Width) * sx, 0.6f * float(point->m_Height) * sy,
                        colour);
        // A character pulled to the rim gets no cone, since its tip would not be where he stands.
        if (inside && hasAI && numCones < kMaxCones)
            cones[numCones++] = {actor, x, y, colour};
    }
    DrawCones(ui, disc, cones, numCones, player, indoors);
    if (level->m_Map != nullptr)
    {
        // The player's map zone serves as his floor index; FloorLevel passes an index the map does
        // not have through unchanged.
        const auto playerFloor = int32_t(playerZone);
        DrawTaskMarks(ui, level, disc, dt, playerFloor);
        DrawWaypoint(ui, level, disc, playerFloor);
    }
    {
        // The ring around the screen's middle is an overlay on the scene, not the radar's panel.
        const draw::ElementScope scope("watch ring");
        DrawRing(ui, disc, watchers, numWatchers, dt, world, player);
    }
}

} // namespace Vesk::hud
