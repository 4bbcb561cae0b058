// The level map's drawing for the HUD's map screen: a floor's geometry, and over it the marks
// (task icons, plain and weapon marks, inscriptions), the player's waypoint and the characters,
// each icon scaled with the view size; the mark under the cursor is the screen's tooltip.
#include "Client/app/LevelMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Client/app/Level.h"
#include "Client/app/LevelCharacters.h"
#include "Core/Log.h"
#include "RenderSystem/RenderServer.h"
#include "UI/Font.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"
#include "World/INode.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 2.0f * kPi;

// The alpha is clamped before the shift so that a value outside 0 to 255 can't spill past the top
// byte, and any alpha already in rgb is dropped: WithAlpha(300, 0xB3FF9A) gives 0xFFB3FF9A.
uint32_t WithAlpha(int32_t a, uint32_t rgb)
{
    return uint32_t(std::clamp(a, 0, 255)) << 24 | (rgb & 0xFFFFFFu);
}

// rect is left, top, right, bottom, and the box must come with x1 <= x2 and y1 <= y2. The
// comparisons are strict, so a box that only touches an edge still counts as visible.
bool Outside(const float rect[4], float x1, float y1, float x2, float y2)
{
    return x2 < rect[0] || x1 > rect[2] || y2 < rect[1] || y1 > rect[3];
}

// The font of the place names.
constexpr int32_t kPlaceFont = 2;

// The text scale the place names are measured and drawn at: their capitals a sixtieth of the
// screen's height, never under 11 pixels, in the farthest view (u 1) and a quarter larger in
// the closest (u 0); c stretches them vertically as it does the icons, never below that height.
// False, the scale untouched, without the font or its capital's glyph.
bool PlaceNameScale(const ui::Server& ui, float u, float c, float& scaleX, float& scaleY)
{
    const Font* font = ui.GetFont(kPlaceFont);
    const float W = float(ui.GetWidth()), H = float(ui.GetHeight());
    if (font == nullptr || font->m_arChars == nullptr || font->m_LineHeight <= 0 || W < 1.0f || H < 1.0f)
        return false;
    const float capital = float(font->m_arChars[uint8_t('H')].m_Height);
    if (capital <= 0.0f)
        return false;
    // The wanted height in pixels is divided by the glyph's height in the font, giving a plain
    // magnification. At H 1080 the capital is 18 pixels high; at H 600 a sixtieth would be 10, so
    // the floor of 11 applies.
    const float least = std::max(11.0f, H / 60.0f) / capital;
    const float across = least * (1.25f - 0.25f * u), down = std::max(least, across * c);
    // The server draws a glyph scaleX x W / (line height) times its width in the font, and
    // scaleY x H / (line height) times its height.
    const float line = float(font->m_LineHeight);
    scaleX = across * line / W;
    scaleY = down * line / H;
    return true;
}

// Packs the first character into the highest byte, so "HBDY" becomes 0x48424459. It reads four
// bytes without looking for an end, so t must hold at least that many.
uint32_t FourCC(const char* t)
{
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}

} // namespace

// An index out of range is logged and answered with 0, so a caller can tell it from a floor with a
// real size.
float LevelMap::GetFloorViewSize(int32_t floor) const
{
    if (floor < 0 || floor >= m_NumFloors)
    {
        LogPrintf("Assertion failed! (%s) -> File ( %s ), Line ( %d )", "i>=0&&i<m_NumFloors", __FILE__, __LINE__);
        return 0.0f;
    }
    return m_Floors[floor].GetFullViewSize();
}

void LevelMap::UpdateMark(int32_t index)
{
    if (index < 0 || index >= m_NumMarks)
    {
        LogPrintf("Assertion failed! (%s) -> File ( %s ), Line ( %d )", "index >= 0 && index < m_NumMarks", __FILE__,
                  __LINE__);
        return;
    }
    // Only marks linked to an actor have anything to refresh; the others keep what they were
    // given.
    if ((m_Marks[index].Flags & Mark::FLAG_LINK_ACTOR) != 0)
        UpdateLinkedMark(index);
}

void LevelMap::DrawFloor(ui::Server* ui, Camera& camera, const Matrix4& shaderMatrix, int32_t floor,
                         const float rect[4], const Box3& visible, float alpha)
{
    if (floor < 0 || floor >= m_NumFloors)
        return;
    m_Floors[floor].VectorMap.Draw(ui, camera, shaderMatrix, rect, visible, alpha);
}

// Draws the marks, then the waypoint, then the characters, so later groups lie over earlier ones.
// Returns the index in m_Marks of the first icon under the cursor in array order, or -1;
// inscriptions, the waypoint and characters are never returned. The early return comes before any
// UI or device state is changed, so there is nothing to restore on that path.
int32_t LevelMap::DrawMarks(int32_t alpha, const ui::Sprite* const* sprites, float dt, int32_t floor,
                            const Matrix4& viewProj, const float rect[4], float c, float viewSize, float cursorX,
                            float cursorY)
{
    ui::Server* ui = ui::g_sgUI;
    if (m_Level == nullptr || alpha <= 0 || ui == nullptr || floor < 0 || floor >= m_NumFloors)
        return -1;
    const int32_t A = std::min(alpha, 255);
    const float W = float(ui->GetWidth()), H = float(ui->GetHeight());
    // u runs from 0 in a view of size 150 or less to 1 at 650 or more. The base icon size S falls
    // with it from 16 to 12.8, so a view of 400 has u 0.5 and S 14.4.
    const float u = std::clamp((viewSize - 150.0f) / 500.0f, 0.0f, 1.0f);
    const float S = (20.0f - 4.0f * u) * 0.8f;
    const auto iconSize = [&](float factor, float& w, float& h)
    {
        // Sizes are meant for a screen 1280 wide and grow in proportion to the real one: factor
        // 1.3 with S 16 on a 1920 screen gives 31.2 pixels. The height follows from the width
        // through c.
        w = factor * S * W / 1280.0f;
        h = w * c;
    };
    // The text scale belongs to the shared UI server, so it is saved here and put back at the end.
    // PlaceNameScale writes straight into the server's fields; when it fails they stay as they
    // were, which is why its result isn't checked.
    const float oldScaleX = ui->m_TextScaleX, oldScaleY = ui->m_TextScaleY;
    PlaceNameScale(*ui, u, c, ui->m_TextScaleX, ui->m_TextScaleY);
    const uint32_t white = WithAlpha(A, 0xFFFFFF);
    const uint32_t soft = WithAlpha(int32_t(float(A) / 255.0f * 200.0f), 0xFFFFFF);
    IDirect3DDevice9* device = g_pRenderSg != nullptr ? g_pRenderSg->GetDevice() : nullptr;
    const bool scissor = device != nullptr &&
                         (g_pRenderSg->GetDeviceCaps().RasterCaps & D3DPRASTERCAPS_SCISSORTEST) != 0;
    if (scissor)
    {
        // Direct3D applies the scissor state when a draw call is issued, so what the UI server
        // still holds is flushed first; otherwise sprites queued before the map would be clipped
        // to its rectangle.
        ui->Flush();
        const RECT clip{int32_t(rect[0]), int32_t(rect[1]), int32_t(rect[2]), int32_t(rect[3])};
        device->SetScissorRect(&clip);
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    }
    // The current player's bit of the marks' player masks.
    const BaseCombatActor* player = m_Level->GetPlayer();
    // Three known characters have the bits 1, 2 and 4. Any other takes a bit from 8 upwards by its
    // place among the level's players: index 0 gives 8, index 1 gives 16. Without a player the bit
    // stays 1.
    uint32_t playerBit = 1;
    if (player != nullptr)
    {
        const uint32_t id = Characters().IdOf(*CharacterOf(player));
        if (id == FourCC("STRG"))
            playerBit = 1;
        else if (id == FourCC("KOVL"))
            playerBit = 2;
        else if (id == FourCC("OLGA"))
            playerBit = 4;
        else
        {
            int32_t index = 0;
            for (int32_t i = 0; i < m_Level->m_NumPlayers && i < Level::MAX_PLAYERS; ++i)
                if (m_Level->m_PlayerControls[i].GetActor() == player)
                    index = i;
            playerBit = 1u << (3 + index);
        }
    }
    const auto drawCentred = [&](const ui::Sprite* s, float x, float y, float w, float h, uint32_t colour)
    {
        if (s != nullptr)
            ui->DrawSprite(*s, x - w / 2.0f, y - h / 2.0f, x + w / 2.0f, y + h / 2.0f, colour);
    };
    int32_t under = -1;
    for (int32_t i = 0; i < m_NumMarks; ++i)
    {
        Mark& m = m_Marks[i];
        if ((m.Flags & Mark::FLAG_ENABLED) == 0)
            continue;
        // The update has to come before the floor mask and the position are read below, so that
        // this frame's tests use its result.
        if ((m.Flags & Mark::FLAG_LINK_ACTOR) != 0)
            UpdateLinkedMark(i);
        // Floors holds one bit per floor: a mask of 5 shows the mark on floors 0 and 2. The & 31
        // keeps the shift within the width of the integer.
        if ((m.Floors & (1u << (uint32_t(floor) & 31u))) == 0)
            continue;
        int32_t task = -1;
        if ((m.Flags & Mark::FLAG_LINK_TASK) != 0)
        {
            // A mark linked to a task is shown only while the task exists and isn't completed. The
            // index found is kept, as it also picks the icon further down.
            task = m_Level->FindMissionTask(m.Id);
            if (task < 0 || (m_Level->m_MissionTasks[task].flags & Level::MissionTask::FLAG_COMPLETED) != 0)
                continue;
        }
        // A PlayerMask of zero means the mark is for every player.
        if (m.PlayerMask != 0 && (m.PlayerMask & playerBit) == 0)
            continue;
        float x = 0.0f, y = 0.0f;
        ProjectToScreen(viewProj, rect, m.Position, x, y);
        if (m.Inscription != nullptr)
        {
            int32_t tw = 0, th = 0;
            // The projected point is the text's top left corner, or its top right with
            // FLAG_RIGHT_ALIGN. The extent must be taken after the text scale is set above, or the
            // alignment and the visibility test would use another size than the one drawn.
            ui->GetTextExtent(kPlaceFont, m.Inscription, tw, th);
            if ((m.Flags & Mark::FLAG_RIGHT_ALIGN) != 0)
                x -= float(tw);
            // DrawTextScaled gets its position as a fraction of the screen, hence the division by
            // W and H, while the extent and rect are in pixels.
            if (!Outside(rect, x, y, x + float(tw), y + float(th)))
                ui->DrawTextScaled(kPlaceFont, x / W, y / H, soft, m.Inscription);
            continue;
        }
        const ui::Sprite* icon = nullptr;
        float factor = 1.3f;
        if (task >= 0)
        {
            char name[16];
            // Task icons are found by the task's number, padded to two digits: task 7 uses the
            // sprite "i_07". A task whose sprite isn't found draws no mark at all.
            std::snprintf(name, sizeof(name), "i_%02d", GetMissionTaskNumber(m_Level, task));
            icon = ui->FindSprite(name);
            factor = 1.5f;
            if (icon == nullptr)
                continue;
        }
        else
            icon = sprites[(m.Flags & Mark::FLAG_WEAPON) != 0 ? SPRITE_WEAPON : SPRITE_MARK];
        float w = 0.0f, h = 0.0f;
        iconSize(factor, w, h);
        if (icon == nullptr || Outside(rect, x - w / 2.0f, y - h / 2.0f, x + w / 2.0f, y + h / 2.0f))
            continue;
        // The first hit is kept, and a negative cursorX switches the test off. The box is the
        // icon's resting size; the pulse drawn below doesn't enlarge it.
        if (under < 0 && cursorX >= 0.0f && cursorX >= x - w / 2.0f && cursorX <= x + w / 2.0f &&
            cursorY >= y - h / 2.0f && cursorY <= y + h / 2.0f)
            under = i;
        drawCentred(icon, x, y, w, h, white);
        // The pulse is a second copy that grows to twice the size while it fades out, then starts
        // again once dt has added up to about a half. At phase 0.5 and full alpha it is 1.5 times
        // as large with alpha 63. Each mark has its own phase, which stands still while the mark
        // isn't drawn.
        m.Phase += 2.0f * dt;
        if (m.Phase > 1.0f)
            m.Phase = 0.0f;
        drawCentred(icon, x, y, w * (1.0f + m.Phase), h * (1.0f + m.Phase),
                    WithAlpha(int32_t((1.0f - m.Phase) * 0.5f * float(A)), 0xFFFFFF));
    }
    // The waypoint, on whatever floor is shown; its icon tells the storey.
    if (m_TargetFloor >= 0 && m_TargetFloor < m_NumFloors && sprites[SPRITE_WAYPOINT] != nullptr)
    {
        m_WaypointPhase += 2.0f * dt;
        if (m_WaypointPhase > 1.0f)
            m_WaypointPhase = 0.0f;
        const ui::Sprite* base = sprites[SPRITE_WAYPOINT];
        // The waypoint starts from its sprite's own width and ignores u, so unlike the marks it
        // keeps its size when the view zooms: a sprite 64 wide is 80 pixels on a 1280 screen.
        const float w = float(base->m_Width) * 1.25f * W / 1280.0f, h = w * c;
        float x = 0.0f, y = 0.0f;
        ProjectToScreen(viewProj, rect, m_TargetPos, x, y);
        if (!Outside(rect, x - w / 2.0f, y - h / 2.0f, x + w / 2.0f, y + h / 2.0f))
        {
            // The storeys are compared by RealFloor, not by place in m_Floors, so two entries with
            // the same RealFloor show the base icon rather than an arrow up or down.
            const int32_t own = m_Floors[floor].RealFloor, target = m_Floors[m_TargetFloor].RealFloor;
            const ui::Sprite* s = target == own   ? base
                                  : target < own ? sprites[SPRITE_WAYPOINT_LOWER]
                                                 : sprites[SPRITE_WAYPOINT_HIGHER];
            drawCentred(s, x, y, w, h, soft);
            // This pulse always uses the base sprite, grows only to 1.5 times the size and fades
            // from half alpha: at phase 0.5 and full alpha it is 1.25 times as large with alpha
            // 64.
            const float grow = 1.0f + m_WaypointPhase / 2.0f;
            drawCentred(base, x, y, w * grow, h * grow,
                        WithAlpha(int32_t((1.0f - m_WaypointPhase) * float(A) / 255.0f * 128.0f), 0xFFFFFF));
        }
    }
    // The characters on the floor shown: the players always, the others near the player; the
    // body-hiding task, when it is open, marks its body with the task's icon.
    int32_t bodyTask = m_Level->FindMissionTask(FourCC("HBDY"));
    // A completed task is treated like a missing one, so -1 alone tells GetCharacterIcon that no
    // body is to be marked.
    if (bodyTask >= 0 && (m_Level->m_MissionTasks[bodyTask].flags & Level::MissionTask::FLAG_COMPLETED) != 0)
        bodyTask = -1;
    const ui::Sprite* bodyTaskIcon = nullptr;
    if (bodyTask >= 0)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "i_%02d", GetMissionTaskNumber(m_Level, bodyTask));
        bodyTaskIcon = ui->FindSprite(name);
    }
    // One phase serves all task bodies, so they pulse in step. It is advanced once per call,
    // outside the loop, so that the number of bodies doesn't change the speed.
    m_BodyPhase += 2.0f * dt;
    if (m_BodyPhase > 1.0f)
        m_BodyPhase = 0.0f;
    for (ListStruct* l = m_Level->m_Actors.BeginIt; l != nullptr; l = l->NextIt)
    {
        const BaseActor* actor = ListedCharacter(l);
        CharacterIcon icon = GetCharacterIcon(*actor, floor, A, bodyTask);
        // Without the task's sprite the body falls back to the ordinary body icon, keeping the
        // factor and the white colour chosen for the task.
        if (icon.kind == CharacterIcon::TASK_BODY && bodyTaskIcon == nullptr)
            icon.kind = CharacterIcon::BODY;
        if (icon.kind == CharacterIcon::NONE)
            continue;
        float w = 0.0f, h = 0.0f;
        iconSize(icon.factor, w, h);
        float x = 0.0f, y = 0.0f;
        // The node can be used unchecked, because GetCharacterIcon picks a kind only for
        // characters that have one.
        ProjectToScreen(viewProj, rect, Characters().NodeOf(*actor)->GetWorldPosition(), x, y);
        if (Outside(rect, x - w / 2.0f, y - h / 2.0f, x + w / 2.0f, y + h / 2.0f))
            continue;
        if (icon.kind == CharacterIcon::TASK_BODY)
        {
            drawCentred(bodyTaskIcon, x, y, w, h, icon.colour);
            drawCentred(bodyTaskIcon, x, y, w * (1.0f + m_BodyPhase), h * (1.0f + m_BodyPhase),
                        WithAlpha(int32_t((1.0f - m_BodyPhase) * 0.5f * float(A)), 0xFFFFFF));
            continue;
        }
        if (icon.kind == CharacterIcon::BODY)
        {
            drawCentred(sprites[SPRITE_BODY], x, y, w, h, icon.colour);
            continue;
        }
        if (const ui::Sprite* arrow = sprites[SPRITE_ARROW])
            ui->DrawSpriteRotated(*arrow, x - w / 2.0f, y - h / 2.0f, x + w / 2.0f, y + h / 2.0f,
                                  icon.heading, icon.colour, x, y, 1.0f);
    }
    if (scissor)
    {
        // The map's own sprites must go out while the scissor test is still on, or they would be
        // drawn unclipped.
        ui->Flush();
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
    }
    ui->m_TextScaleX = oldScaleX;
    ui->m_TextScaleY = oldScaleY;
    return under;
}

// Decides whether and how one character is shown. Each test that rules the character out returns
// the icon as constructed; the kind is set only near the end, once floor, group and distance have
// passed. bodyTask is the open body-hiding task, or -1 for none.
LevelMap::CharacterIcon LevelMap::GetCharacterIcon(const BaseActor& actor, int32_t floor, int32_t alpha,
                                                   int32_t bodyTask) const
{
    CharacterIcon icon;
    const ILevelCharacters& characters = Characters();
    INode* node = characters.NodeOf(actor);
    if (m_Level == nullptr || node == nullptr)
        return icon;
    IWorld* world = m_Level->GetWorld();
    // Without a world every character counts as being on floor 0.
    const int32_t actorFloor = world != nullptr ? world->GetNodeFloor(node) : 0;
    // Characters the level keeps off the map (a marked target, the second word's own mark).
    if (actorFloor != floor || characters.IsOffMap(actor))
        return icon;
    const BaseActor* player = CharacterOf(m_Level->GetPlayer());
    const bool dead = characters.IsDisabled(actor) || characters.HealthOf(actor) == 0;
    // The body the player holds goes with him.
    if (dead && player != nullptr && characters.CarriedBodyOf(*player) == &actor)
        return icon;
    const int32_t A = std::clamp(alpha, 0, 255);
    uint32_t rgb = 0;
    int32_t a = A;
    // This only selects where the arrow's heading comes from; the colour is decided separately
    // below.
    const bool controlled =
        &actor == player || m_Level->GetPlayerIndex(&actor) >= 0 || characters.IsMarkedPlayer(actor);
    if (&actor == player)
        rgb = 0xB3FF9A;
    else if (m_Level->GetPlayerIndex(&actor) >= 0 || characters.NationOf(actor) == kPartnerNation)
        rgb = 0x9BB9DD;
    else
    {
        // Everyone else is judged by distance from the player, so without the player's node they
        // aren't shown.
        INode* playerNode = player != nullptr ? characters.NodeOf(*player) : nullptr;
        if (playerNode == nullptr)
            return icon;
        const int32_t playerFloor = world != nullptr ? world->GetNodeFloor(playerNode) : 0;
        // The reach is 200 while the player's node lies in an area and 400 otherwise. It is
        // compared squared, 40000 or 160000, which saves a square root, and the difference in
        // height counts too.
        const float reach =
            world != nullptr && world->GetNodeArea(playerNode) != VESK_INVALID ? 200.0f : 400.0f;
        const Vector3 d = node->GetWorldPosition() - playerNode->GetWorldPosition();
        if (actorFloor != playerFloor || d.Dot(d) > reach * reach)
            return icon;
        const bool armed = characters.IsArmed(actor);
        rgb = armed ? 0x9B0A0A : 0xA69A74;
        // Armed characters are drawn at four fifths of the alpha: 255 becomes 204.
        a = armed ? int32_t(float(A) * 0.8f) : A;
    }
    if (!dead)
    {
        icon.kind = CharacterIcon::ARROW;
        icon.colour = WithAlpha(a, rgb);
        float bodyHeading = 0.0f;
        if (!controlled && characters.AIBodyHeading(actor, bodyHeading))
            icon.heading = bodyHeading + kPi;
        else
        {
            const Matrix4& m = node->GetWorldMatrix();
            // The heading comes from the matrix's third row. atan2 gives -pi to pi, which is
            // turned round and brought into 0 to 2 pi: f of -pi/2 becomes pi/2, and pi/2 becomes 3
            // pi/2. An unrotated node gives pi, the same half turn that is added to the AI's
            // heading above.
            const float f = std::atan2(m.m[2][0], -m.m[2][2]);
            icon.heading = f <= 0.0f ? -f : kTwoPi - f;
        }
        return icon;
    }
    icon.factor = 1.0f;
    ai::ILevelAI* aiManager = m_Level->GetAI();
    // Without an AI manager no body counts as hidden, so the mark stays. Once the body is hidden
    // it drops to the ordinary body icon below.
    if (bodyTask >= 0 && characters.IsMarkedToHide(actor) &&
        (aiManager == nullptr || !aiManager->IsBodyHidden(EntityOfCharacter(const_cast<BaseActor*>(&actor)))))
    {
        icon.kind = CharacterIcon::TASK_BODY;
        icon.factor = 1.5f;
        icon.colour = WithAlpha(A, 0xFFFFFF);
        return icon;
    }
    // A body in its second state shows black.
    icon.kind = CharacterIcon::BODY;
    // Black uses the full alpha A; the group colour uses a, so an armed character's body keeps the
    // reduced alpha.
    icon.colour = characters.IsDead(actor) ? WithAlpha(A, 0) : WithAlpha(a, rgb);
    return icon;
}

} // namespace Vesk::kavrel
