// The sense marks of instinct mode: every visible guard is tinted by how aware he is of the
// player, labels float in the scene over the level's sense marks and over the bodies nobody has
// hidden, and the footprint places of the level glow on the ground.
#include "Client/hud/HudRadarShared.h"

#include "Client/app/AI_IActor.h"
#include "AI/manager/AI_IManager.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/BaseTrigger.h"
#include "Client/app/CameraObject.h"
#include "Client/app/Level.h"
#include "Client/app/LevelMap.h"
#include "Client/player/ActorControl.h"
#include "Core/Array.h"
#include "Core/Rand.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders.h"
#include "UI/Font.h"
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

namespace game
{
// One footprint place: its trigger (the level's), the ground under it and its glow's phase.
struct SenseMark
{
    // Borrowed from the level. The pointer is kept between frames until the next
    // CollectFootprints, so a trigger must outlive the list or a rebuild must be requested.
    kavrel::BaseTrigger* trigger = nullptr;
    float ground = 0.0f;
    // In radians, and advanced while the footprint is being drawn.
    float phase = 0.0f;
};
} // namespace game

namespace
{

// Bodies have this cap of their own inside the shared limit of kMaxSelectionTexts, and the level's
// marks are collected before them.
constexpr int32_t kMaxBodyLabels = 17;
constexpr uint32_t kActionAnimation = 0x414E4D54u; // 'ANMT'

// One label of this frame.
struct Label
{
    Vector3 position;
    // Borrowed from the map's mark or the HUD string table; it has to stay valid until the label
    // is drawn.
    const char* text;
    float size;
    // A squared distance, like band and distanceSq; LabelAlpha takes all three.
    float maximum;
    float band;
    // Measured from the player for the level's marks and from the camera for bodies.
    float distanceSq;
    // The first pass of DrawLabels fills these for the text pass; screenX and screenY are
    // fractions of the screen, not pixels.
    float screenX, screenY, depth, scale;
    int32_t font;
    // Zero keeps the label out of the text pass.
    int32_t alpha;
};

Label g_Labels[kMaxSelectionTexts];
Array<game::SenseMark> g_Footprints{32};
// One phase for all guards, advanced by 4 radians a second and handed to SenseColour.
float g_SensePulse = 0.0f;
bool g_NoVertexProgramReported = false;
int32_t g_LabelsDrawn = 0;
int32_t g_FootprintsDrawn = 0;

// The class test has to come before the cast, as IsDrawnThisFrame belongs to VmfNode. A true
// result also proves that m_Node is not null, which DrawSenseMarks relies on.
bool DrawnThisFrame(const kavrel::BaseActor* actor)
{
    return actor->m_Node != nullptr && actor->m_Node->IsClassID(NODE_CLASSID_VMF) &&
           static_cast<const VmfNode*>(actor->m_Node)->IsDrawnThisFrame();
}

struct Projected
{
    float x, y, q, w;
};

// Transforms a row vector (the translation is in row 3) and returns x and y in pixels with y
// pointing down, q as the depth after the divide and w undivided, so that the caller can reject
// points behind the camera. On a screen 1280 wide, x / w = 0.5 gives 0.75 * 1280 = 960. A zero w
// gives the screen's centre instead of a division by zero.
Projected Project(const Matrix4& viewProj, const Vector3& p)
{
    const float x = p.x * viewProj.m[0][0] + p.y * viewProj.m[1][0] + p.z * viewProj.m[2][0] + viewProj.m[3][0];
    const float y = p.x * viewProj.m[0][1] + p.y * viewProj.m[1][1] + p.z * viewProj.m[2][1] + viewProj.m[3][1];
    const float z = p.x * viewProj.m[0][2] + p.y * viewProj.m[1][2] + p.z * viewProj.m[2][2] + viewProj.m[3][2];
    const float w = p.x * viewProj.m[0][3] + p.y * viewProj.m[1][3] + p.z * viewProj.m[2][3] + viewProj.m[3][3];
    const float iw = w != 0.0f ? 1.0f / w : 0.0f;
    return {(x * iw * 0.5f + 0.5f) * float(s_ScreenWidth), (0.5f - y * iw * 0.5f) * float(s_ScreenHeight), z * iw, w};
}

// Rebuilds the whole list from the level's triggers. It casts a ray for each match, so
// DrawSenseMarks runs it on request and not every frame.
void CollectFootprints(kavrel::Level* level, IWorld* world)
{
    g_Footprints.Clear();
    ITraceCollision* trace = world != nullptr ? world->GetTraceContext(0) : nullptr;
    for (int32_t i = 0; i < level->m_NumTriggers; ++i)
    {
        kavrel::BaseTrigger* t = level->m_Triggers != nullptr ? level->m_Triggers[i] : nullptr;
        if (t == nullptr || std::strcmp(t->m_Name, "Foot") != 0)
            continue;
        game::SenseMark mark;
        mark.trigger = t;
        Vector3 hit(0.0f, 0.0f, 0.0f);
        const void* surface = nullptr;
        // Looks for the floor up to 10 units below the trigger and lifts the glow 0.2 above it, so
        // that the quad does not lie in the floor's own plane under the depth test. With no trace
        // context or no hit, a fixed drop of 4.75 from the trigger stands in.
        if (trace != nullptr &&
            trace->TraceRayFiltered(t->m_Position, Vector3(0.0f, -1.0f, 0.0f), 10.0f, 0x5001, 0, &surface, &hit,
                                    nullptr, nullptr))
            mark.ground = hit.y + 0.2f;
        else
            mark.ground = t->m_Position.y - 4.75f;
        // A random start keeps neighbouring footprints from pulsing in step.
        mark.phase = 16.0f * (float(Rand()) / 32767.0f);
        g_Footprints.Add(mark);
    }
}

void DrawFootprints(kavrel::Level* level, Camera& camera, const Matrix4& viewProj, float dt)
{
    g_FootprintsDrawn = 0;
    // The index is clamped to 0..2, so a control number outside that range still selects an
    // existing slot.
    const kavrel::ActorControl& control =
        level->m_PlayerControls.As<kavrel::ActorControl>(std::clamp(level->m_CurrentControl, 0, 2));
    if (g_Footprints.Size() == 0 || control.m_AnimationTask != nullptr)
        return;
    ui::Server* ui = ui::g_sgUI;
    RenderServer* rs = g_pRenderSg;
    IDirect3DDevice9* device = rs != nullptr ? rs->GetDevice() : nullptr;
    bool prepared = false;
    const Vector3 eye = camera.GetPosition();
    for (int32_t i = 0; i < g_Footprints.Size(); ++i)
    {
        game::SenseMark& mark = g_Footprints[i];
        const kavrel::BaseTrigger* t = mark.trigger;
        const Vector3 p(t->m_Position.x, mark.ground, t->m_Position.z);
        const float d2 = (p - eye).GetSquaredLength();
        // The limit is 150 units squared. The cheap distance test comes first, ahead of the action
        // query and the frustum test.
        if (d2 > 22500.0f || !control.CanPerformAction(kActionAnimation, t) || !camera.IsSphereVisible(p, 7.0f))
            continue;
        const float k = FootprintFade(d2);
        // Reached by footprints that passed the tests, so the pulse of a skipped one stands still.
        // At 2 radians a second, the absolute sine below repeats about every 1.6 seconds.
        mark.phase += 2.0f * dt;
        // The programs are switched at the first footprint that is really drawn; a frame without
        // one leaves the UI state alone.
        if (!prepared)
        {
            VertexShader* program = rs != nullptr ? rs->GetDefaultVertexShader() : nullptr;
            if (program == nullptr || device == nullptr)
            {
                if (!g_NoVertexProgramReported)
                    VESK_HUD_CHECK(false, "g_pRenderSg->GetDefaultVertexShader()");
                g_NoVertexProgramReported = true;
                // Nothing has been switched yet at this point, so there are no UI programs to
                // restore.
                return;
            }
            // What the UI has queued so far must go out with its own programs before they are
            // replaced.
            draw::Flush(ui);
            draw::FootPrograms(program, viewProj);
            prepared = true;
        }
        Matrix4 rotation;
        t->m_Rotation.ToMatrix(rotation);
        // Rows 0 and 2 are the trigger's own X and Z axes. Half a side is 3.5, so the quad is 7 by
        // 7, and its half diagonal of about 4.95 fits in the sphere of radius 7 tested above.
        const Vector3 X = rotation.GetRow(0) * 3.5f, Z = rotation.GetRow(2) * 3.5f;
        const Vector3 c[4] = {p - X - Z, p + X - Z, p + X + Z, p - X + Z};
        const float corners[12] = {c[0].x, c[0].y, c[0].z, c[1].x, c[1].y, c[1].z,
                                   c[2].x, c[2].y, c[2].z, c[3].x, c[3].y, c[3].z};
        // With a sine of 0.5 and k = 1 this is 127.5, cut to 127.
        const auto a = uint32_t(int32_t(std::fabs(std::sin(mark.phase)) * 255.0f * k));
        draw::Quad(ui, corners, a << 24 | 0xdec8aau, s_FootSense);
        draw::Flush(ui);
        ++g_FootprintsDrawn;
    }
    if (prepared)
        draw::UIPrograms(true);
}

// Works in two passes over the same far-to-near order: the first places each label, sets its alpha
// and draws its plate, the second draws the texts. Labels rejected in the first pass keep alpha 0.
void DrawLabels(Label* labels, int32_t count, const Matrix4& viewProj, const Camera& camera, float aspect)
{
    ui::Server* ui = ui::g_sgUI;
    Label* order[kMaxSelectionTexts];
    for (int32_t i = 0; i < count; ++i)
        order[i] = &labels[i];
    // Far labels first, so that nearer ones blend over them. Pointers are sorted, and the labels
    // stay where they are.
    std::sort(order, order + count, [](const Label* a, const Label* b) { return a->distanceSq > b->distanceSq; });
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight);
    const float ratio = s_WideScreen ? 720.0f : 960.0f;
    const float range = camera.m_Far - camera.m_Near;
    const Matrix4& view = camera.GetView();
    const ui::Sprite* plate = s_Sprites[SPR_XBTN_FON];
    for (int32_t i = 0; i < count; ++i)
    {
        Label& l = *order[i];
        l.alpha = 0;
        const Projected s = Project(viewProj, l.position);
        // Depth beyond the near plane as a share of the view range; with a range of 1000, labels
        // less than 2 units past the near plane are dropped.
        const float front = view.TransformPoint(l.position).z - camera.m_Near;
        if (s.w <= 0.0f || range <= 0.0f || front / range < 0.002f)
            continue;
        // Projects a point 0.8 units higher to learn how many pixels that height covers at this
        // distance.
        const Projected up = Project(viewProj, l.position + Vector3(0.0f, 0.8f, 0.0f));
        const float pixels = std::sqrt((up.x - s.x) * (up.x - s.x) + (up.y - s.y) * (up.y - s.y));
        // 6.5 pixels give 0.65; under 5 pixels the scale stays at 0.5 and over 8 at 0.8, so far
        // labels remain readable and near ones do not grow without end. The label's own size
        // multiplies the result.
        l.scale = std::clamp(0.1f * pixels, 0.5f, 0.8f) * l.size;
        // Has to precede GetTextExtent, so that the text is measured at the scale it is drawn
        // with.
        SetFontScale(l.font, l.scale, l.scale, ratio, aspect);
        int32_t tw = 0, th = 0;
        ui->GetTextExtent(l.font, l.text, tw, th);
        const float x = s.x - 0.3f * float(tw);
        if (x > W || s.y > H || x + float(tw) < 0.0f || s.y + float(th) < 0.0f)
            continue;
        l.alpha = LabelAlpha(l.distanceSq, l.maximum, l.band);
        float kx = 0.0f, ky = 0.0f;
        ui->GetFontScale(l.font, kx, ky);
        const Font* font = ui->GetFont(l.font);
        float yo = 0.0f;
        // The test for empty text also protects the index strlen - 1 below. The casts to uint8_t
        // keep characters above 127 from becoming negative indices.
        if (font != nullptr && font->m_arChars != nullptr && l.text[0] != '\0')
        {
            const FontChar& I = font->m_arChars[uint8_t('I')];
            const FontChar& first = font->m_arChars[uint8_t(l.text[0])];
            const FontChar& last = font->m_arChars[uint8_t(l.text[std::strlen(l.text) - 1])];
            const float p = kx * float(I.m_Width), pa = p * aspect;
            const auto lh = float(int32_t(ky * float(I.m_Height)));
            yo = ky * float(I.m_OffsetY);
            const float x0 = kx * float(first.m_OffsetX);
            // The blank space after the last glyph, taken off so that the plate ends at the
            // visible ink. An advance of 10, an offset of 1 and a width of 7 leave 2 units before
            // scaling.
            const float tr = kx * float(last.m_Advance - last.m_OffsetX - int32_t(last.m_Width));
            const auto tw2 = float(int32_t(float(tw) - tr));
            if (plate != nullptr)
                draw::SpriteDepth(ui, *plate, x + x0 - 2.0f * p, s.y - pa, x + tw2 + 2.0f * p, s.y + lh + pa + aspect, s.q,
                                    uint32_t(l.alpha) << 24);
        }
        l.screenX = x / W;
        l.screenY = (s.y + yo) / H;
        l.depth = s.q;
    }
    // Sends the plates out before any text, so that no plate covers a text.
    draw::Flush(ui);
    g_LabelsDrawn = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const Label& l = *order[i];
        if (l.alpha <= 0)
            continue;
        // The scale belongs to the font, not the label, and the first pass left it at the value of
        // the last label measured.
        SetFontScale(l.font, l.scale, l.scale, ratio, aspect);
        draw::TextDepth(ui, l.font, l.screenX, l.screenY, l.depth, uint32_t(l.alpha) << 24 | 0xFFFFFFu, l.text);
        // Records go behind the selection texts already there, without changing
        // s_NumSelectionTexts. When the table is full the text is still drawn, just not recorded.
        if (s_SelectionTextInfo != nullptr && s_NumSelectionTexts + g_LabelsDrawn < kMaxSelectionTexts)
        {
            SelectionTextInfo& info = s_SelectionTextInfo[s_NumSelectionTexts + g_LabelsDrawn];
            info.x = l.screenX;
            info.y = l.screenY;
            info.colour = uint32_t(l.alpha) << 24 | 0xFFFFFFu;
            info.text = l.text;
        }
        ++g_LabelsDrawn;
    }
}

} // namespace

int32_t GetSenseLabelsDrawn()
{
    return g_LabelsDrawn;
}

int32_t GetFootprintsDrawn()
{
    return g_FootprintsDrawn;
}

// The size of the collected list, whether or not any footprint was drawn.
int32_t GetNumFootprints()
{
    return g_Footprints.Size();
}

// Collects labels and tints guards first, then draws the footprints and the labels over them.
// Needs a level with an active camera; without a UI, world or player node it returns with both
// counters at zero.
void DrawSenseMarks(float dt, kavrel::Level* level, float aspect)
{
    g_LabelsDrawn = 0;
    g_FootprintsDrawn = 0;
    if (!VESK_HUD_CHECK(level != nullptr, "pL") ||
        !VESK_HUD_CHECK(level->GetActiveCamera() != nullptr, "pL->GetActiveCamera()!=NULL"))
        return;
    ui::Server* ui = ui::g_sgUI;
    IWorld* world = level->GetWorld();
    kavrel::BaseCombatActor* player = GetControlledCharacter(level);
    if (ui == nullptr || world == nullptr || player == nullptr || player->m_Node == nullptr)
        return;
    g_SensePulse += 4.0f * dt;
    Camera& camera = *level->GetActiveCamera()->GetCamera();
    // Brings the camera up to date before its matrices and visibility tests are used below.
    camera.Update();
    int32_t count = 0;
    const Vector3 P = player->m_Node->GetWorldPosition();

    // The level's sense marks.
    if (kavrel::LevelMap* map = level->m_Map)
    {
        // The mask keeps the shift within 32 bits: zone 3 gives the bit 8.
        const uint32_t zoneBit = 1u << (world->GetNodeMapZone(player->m_Node) & 31u);
        const uint32_t playerBit = GetControlledPlayerBit(level);
        for (int32_t i = 0; i < map->m_NumSenseMarks && count < kMaxSelectionTexts; ++i)
        {
            const kavrel::LevelMap::SenseMark& m = map->m_SenseMarks[i];
            if ((m.Flags & kavrel::LevelMap::Mark::FLAG_ENABLED) == 0 || (m.Floors & zoneBit) == 0)
                continue;
            // A mark linked to a task shows while that task exists and is not completed.
            if ((m.Flags & kavrel::LevelMap::Mark::FLAG_LINK_TASK) != 0)
            {
                const int32_t t = level->FindMissionTask(m.Id);
                if (t < 0 || (level->m_MissionTasks[t].flags & kavrel::Level::MissionTask::FLAG_COMPLETED) != 0)
                    continue;
            }
            const float d2 = (m.Position - P).GetSquaredLength();
            if (!PlayerMaskAllows(m.PlayerMask, playerBit) || d2 > m.ViewDistSq)
                continue;
            const Box3 box{m.Position - m.HalfSize, m.Position + m.HalfSize};
            if (!camera.IsBoxVisible(box))
                continue;
            Label& l = g_Labels[count++];
            // The array is reused every frame, so last frame's values are cleared first.
            l = Label{};
            l.position = m.Position;
            l.text = m.Text.Get();
            l.size = m.Size;
            l.maximum = m.ViewDistSq;
            // Both are squared distances: a ViewDistSq of 400 gives a band of 120, and from 900
            // upwards the band stays 900.
            l.band = m.ViewDistSq < 900.0f ? 0.3f * m.ViewDistSq : 900.0f;
            l.font = 2;
            l.distanceSq = d2;
        }
    }

    // The guards: bodies get labels, the living their awareness tint.
    int32_t bodies = 0;
    const Vector3 eye = camera.GetPosition();
    for (ListStruct* it = level->m_Actors.BeginIt; it != nullptr; it = it->NextIt)
    {
        auto* actor = static_cast<kavrel::BaseActor*>(static_cast<kavrel::ObjectClass*>(it));
        if (actor->m_AIActor == nullptr || actor->HasFlag(kavrel::BaseActor::F_PLAYER) || !DrawnThisFrame(actor))
            continue;
        if (actor->HasFlag(0x40u))
        {
            // The body the player is carrying gets no label. Without an AI manager there is no
            // hidden test, and the body is labelled.
            if (actor == player->m_PickupBody || count >= kMaxSelectionTexts || bodies >= kMaxBodyLabels ||
                (level->GetAI() != nullptr && level->GetAI()->IsBodyHidden(actor)))
                continue;
            Vector3 torso;
            // The node's position stands in when the torso bone cannot be found.
            if (!actor->GetTorsoBonePosition(torso))
                torso = actor->m_Node->GetWorldPosition();
            torso.y += 5.0f;
            const float d2 = (torso - eye).GetSquaredLength();
            if (d2 > 10000.0f)
                continue;
            Label& l = g_Labels[count++];
            l = Label{};
            l.position = torso;
            l.text = GetHudString(32);
            l.size = 0.8f;
            l.maximum = 10000.0f;
            l.band = 900.0f;
            l.font = 1;
            l.distanceSq = d2;
            ++bodies;
            // A body ends here and never reaches the awareness tint.
            continue;
        }
        uint32_t colour = 0;
        // The node's highlight is left as it is when SenseColour gives no colour.
        if (SenseColour(actor, player, g_SensePulse, colour))
            actor->m_Node->m_HighlightColor = colour;
    }

    draw::DepthTest(true);
    Matrix4 viewProj;
    camera.GetView().Multiply(camera.GetProjection(), viewProj);
    // The flag stays set through frames that return early, so the rebuild happens on the first
    // complete one.
    if (s_RebuildFootMarks)
    {
        CollectFootprints(level, world);
        s_RebuildFootMarks = false;
    }
    DrawFootprints(level, camera, viewProj, dt);
    if (count > 0)
        DrawLabels(g_Labels, count, viewProj, camera, aspect);
    // The queued texts must be sent while the depth test is still on.
    draw::Flush(ui);
    draw::DepthTest(false);
}

} // namespace Vesk::hud
