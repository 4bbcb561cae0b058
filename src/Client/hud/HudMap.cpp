// The map screen: the full-screen mode that shows the level map and the mission objectives while
// the game goes on behind it. Its background draw (DrawVectorMap) draws the captured scene, the
// grid viewport and its frame, the tab bar (OBJECTIVES, MAP, INVENTORY; the last only a label),
// runs the current tab's body, the hint buttons and the red alert tint. The view helpers
// (SetMapFloor, GetMapRect) point the map camera at a floor and give the map's rectangle.
#include "Client/hud/HudMapInternal.h"

#include "Client/characters/BaseCombatActor.h"
#include "Client/hud/HudDraw.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Client/app/Level.h"
#include "Client/app/LevelMap.h"
#include "Core/Rand.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/Texture.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"
#include "World/INode.h"
#include "World/IWorld.h"

#include <algorithm>
#include <cmath>

namespace Vesk::hud
{

// Strength of the red alert tint, from 0 for none. DrawVectorMap ignores values up to 0.001 and
// caps the rest at 1 when it draws, so a larger value gives no stronger red.
float s_RedTint = 0.0f;
char s_MapTooltip[96] = {};
int32_t s_MapTooltipBox[4] = {};

namespace map
{
// View size of the shown floor, set by SetMapFloor. DefaultZoom is a fraction of it, so it has to
// be updated before Zoom is worked out for a floor.
float MaxZoom = 0.0f;
float Zoom = 0.0f;
Vector3 Target{0.0f, 0.0f, 0.0f};
// Tab under the mouse, or -1. UpdateTabBar sets it again on each call, and DrawMapFrame reads it
// for the label colour.
int32_t HoverTab = -1;
// Tab on which the left button went down, or -1 when the press began outside the tabs. It is
// compared with HoverTab on release.
int32_t PressedTab = -1;
bool FloorListOpen = false;
float FloorListBlend = 0.0f;
float FloorSwitchDelay = 0.0f;
bool TaskFromMap = false;
int32_t SelectedTask = -1;
// Fixed slots that change role with the input device and the tab. PrepareMapScreen fills them,
// SelectMapTab relabels slot 0, and NumButtons says how many from slot 0 on are drawn and updated.
HintButton Buttons[kNumButtons];
int32_t NumButtons = 2;
MenuList TaskList;
MenuList FloorList;
float TaskTextFade = 0.0f;
float TaskListProgress = 0.0f;
int32_t TaskListItem = -1;
float FloorListProgress = 0.0f;
int32_t FloorListItem = -1;
uint8_t TintAlpha = 0;
TaskEntry TaskEntries[kMaxTaskLines + 1];
} // namespace map

namespace
{

constexpr uint32_t kWhite = 0xFFFFFFu;

uint32_t Alpha(float value, float factor, uint32_t rgb)
{
    const auto a = uint32_t(std::clamp(int32_t(value * factor), 0, 255));
    return a << 24 | rgb;
}

// Looks the sprite up by name on each call. It gives null while the HUD sprite set is not loaded,
// so callers that need the sprite's size must test the result first.
ui::Sprite* Named(const char* name)
{
    return s_HudSprites != nullptr ? s_HudSprites->FindSprite(name) : nullptr;
}

// Accepts a null sprite and draws nothing, which lets callers pass the result of Named straight in
// when they don't need its size.
void Sprite(const ui::Sprite* sprite, float x1, float y1, float x2, float y2, uint32_t colour)
{
    if (sprite != nullptr && ui::g_sgUI != nullptr)
        ui::g_sgUI->DrawSprite(*sprite, x1, y1, x2, y2, colour);
}

IDirect3DDevice9* Device()
{
    return g_pRenderSg != nullptr ? g_pRenderSg->GetDevice() : nullptr;
}

bool ScissorSupported()
{
    return g_pRenderSg != nullptr && (g_pRenderSg->GetDeviceCaps().RasterCaps & D3DPRASTERCAPS_SCISSORTEST) != 0;
}

// The multiply pass: what is drawn in between multiplies the screen through the diffuse-modulate
// shader. False (nothing set) without the shader.
bool BeginMultiply(float c0, float c1, float c2, float c3)
{
    // All three objects are tested before any state changes, so a false return leaves the renderer
    // as it was. Call EndMultiply only after a true return: it uses the UI server and the device
    // without testing them.
    ui::Server* ui = ui::g_sgUI;
    IDirect3DDevice9* device = Device();
    if (s_ShaderDiffMod == nullptr || ui == nullptr || device == nullptr)
        return false;
    // Sprites already queued must go out under the old shader and blend state, otherwise they
    // would be multiplied too.
    ui->Flush();
    ui->m_bCustomPixelShader = true;
    g_pRenderSg->SetPixelShader(s_ShaderDiffMod->GetShader());
    const float constant[4] = {c0, c1, c2, c3};
    device->SetPixelShaderConstantF(0, constant, 1);
    // With source factor zero and destination factor source colour, the result is screen * source.
    // White leaves the screen as it is and black turns it black.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
    return true;
}

void EndMultiply()
{
    ui::Server* ui = ui::g_sgUI;
    IDirect3DDevice9* device = Device();
    // The queued sprites belong to the multiply pass, so they are flushed before the shader flag
    // and the normal alpha blend come back.
    ui->Flush();
    ui->m_bCustomPixelShader = false;
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// Changes the shader constant in the middle of a pass. Sprites still queued would be drawn with
// the new value, so flush first if they need the old one.
void SetConstant(float c0, float c1, float c2, float c3)
{
    const float constant[4] = {c0, c1, c2, c3};
    if (IDirect3DDevice9* device = Device())
        device->SetPixelShaderConstantF(0, constant, 1);
}

// "back01" over the cover rectangle of the 16:9 picture.
void DrawCover(float k, float alpha)
{
    // The picture is fitted to the screen height first and widened, with its height in proportion,
    // if that leaves a gap. At 1600x720 with k = 1 the first fit is 1280x720, so it becomes
    // 1600x900. What exceeds the screen hangs off the right or the bottom.
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight);
    float w = (H / 720.0f) * 1280.0f / k, h = H;
    if (W > w)
    {
        h = H * W / w;
        w = W;
    }
    Sprite(s_Sprites[SPR_BACK01], 0.0f, 0.0f, w, h, Alpha(alpha, 128.0f, kWhite));
}

// Draws the captured scene over the whole screen with blending and alpha test off, so it replaces
// what is there. Both states are on again at the end, as the sprites drawn afterwards need them.
void DrawCapturedQuad()
{
    ui::Server* ui = ui::g_sgUI;
    IDirect3DDevice9* device = Device();
    if (ui == nullptr || device == nullptr)
        return;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    ui->Flush();
    ui->m_bCustomPixelShader = true;
    g_pRenderSg->SetTexture(1, s_FilterBack != nullptr ? s_FilterBack->GetTexture() : nullptr);
    if (s_ShaderHudBack != nullptr)
    {
        g_pRenderSg->SetPixelShader(s_ShaderHudBack->GetShader());
        SetConstant(background::Fade, 0.5f, 0.0f, 0.0f);
    }
    else
        ui->m_bCustomPixelShader = false;
    const uint32_t l = background::LeftColour, r = background::RightColour;
    ui->DrawGradientRect(0.0f, 0.0f, float(s_ScreenWidth), float(s_ScreenHeight), l, r, r, l, SceneCopyTexture());
    // The quad has to be submitted while the shader and texture 1 are still bound, so the flush
    // comes before both are released.
    ui->Flush();
    ui->m_bCustomPixelShader = false;
    g_pRenderSg->SetTexture(1, nullptr);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
}

void DrawMapBackground(float gameDt, float k, const int32_t* viewport)
{
    ui::Server* ui = ui::g_sgUI;
    // Runs once per capture. The scene is copied first and only then is the level flagged as not
    // drawn, since from here on the copy stands in for the world behind the map.
    if (!background::Captured)
    {
        CaptureSceneCopy();
        if (kavrel::Level* level = GetActiveLevel())
            level->m_Flags |= kavrel::Level::FLAG_WORLD_NOT_DRAWN;
        background::Captured = true;
    }
    // Fade reaches 1 after a sixth of a second and PanelFade after an eighth. Fade is capped where
    // it is stored, while PanelFade keeps growing and is capped in the local copy. Both advance
    // before the test for a missing UI server.
    background::Fade = std::min(background::Fade + 6.0f * gameDt, 1.0f);
    background::PanelFade += 8.0f * gameDt;
    const float panel = std::min(background::PanelFade, 1.0f);
    const float fade = background::Fade;
    if (ui == nullptr)
        return;
    DrawCapturedQuad();
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight);
    const float sx = s_ScaleX, sy = s_ScaleY;
    // All the darkening layers share one multiply pass with luminance weights as the constant. If
    // the pass cannot start they are skipped together, and the rest of the background is still
    // drawn.
    if (BeginMultiply(0.299f, 0.587f, 0.114f, 0.0f))
    {
        DrawCover(k, fade);
        if (const ui::Sprite* back04 = s_Sprites[SPR_BACK04]; back04 != nullptr && back04->m_Height > 0 && panel > 0.0f)
        {
            const float left = 0.0265625f * W, top = 0.5236111f * H, bottom = 0.875f * H;
            // The width follows from the height by the sprite's own proportions, divided by k
            // because k stretches heights against widths throughout this screen. The test for
            // m_Height > 0 above guards this division.
            const float width = (bottom - top) / k / float(back04->m_Height) * float(back04->m_Width);
            Sprite(back04, left, top, left + width, bottom, Alpha(panel, 255.0f, kWhite));
        }
        const uint32_t c = Alpha(fade, 255.0f, kWhite);
        if (const ui::Sprite* s = Named("map_layer1"))
            Sprite(s, W - float(s->m_Width) * sx, H - float(s->m_Height) * sy, W, H, c);
        if (const ui::Sprite* s = Named("map_layer2"))
            Sprite(s, 0.0f, H - float(s->m_Height) * sy, float(s->m_Width) * sx, H, c);
        if (const ui::Sprite* s = Named("map_layer3"))
        {
            const float left = W - 128.0f * sx - float(s->m_Width) * sx;
            Sprite(s, left, 0.0f, left + float(s->m_Width) * sx, float(s->m_Height) * sy, c);
        }
        if (const ui::Sprite* s = Named("map_layer4"))
        {
            const float left = (W - float(s->m_Width) * sx) / 2.0f, top = 30.0f * sy;
            Sprite(s, left, top, left + float(s->m_Width) * sx, top + float(s->m_Height) * sy, c);
        }
        EndMultiply();
    }
    if (const ui::Sprite* back03 = s_Sprites[SPR_BACK03]; back03 != nullptr && back03->m_Height > 0)
    {
        const float right = 0.4140625f * W, top = 0.0805556f * H, bottom = 0.8166667f * H;
        const float width = (bottom - top) / k / float(back03->m_Height) * float(back03->m_Width);
        // Three black copies of the sprite, each lower and fainter than the last. On a 720-high
        // screen they are shifted by 0, 100 and 400 pixels, with alpha 200, 128 and 100 at full
        // fade.
        const float shifts[3] = {0.0f, 0.1388889f * H, 0.5555556f * H};
        const float alphas[3] = {200.0f, 128.0f, 100.0f};
        for (int32_t i = 0; i < 3; ++i)
            Sprite(back03, right - width, top + shifts[i], right, bottom + shifts[i], Alpha(fade, alphas[i], 0));
    }
    // The viewport: the grid, clipped to it.
    IDirect3DDevice9* device = Device();
    const float l = float(viewport[0]), t = float(viewport[1]), r = float(viewport[2]), b = float(viewport[3]);
    // The grid cells overrun the viewport and need the scissor to cut them. Without it a plain
    // black rectangle takes the grid's place.
    if (!ScissorSupported() || device == nullptr)
    {
        ui->DrawRect(l, t, r, b, Alpha(fade, 255.0f, 0));
        return;
    }
    // Sprites queued so far must not be clipped, so they are flushed before the scissor goes on.
    // The flush after the loops likewise draws the grid before the scissor goes off.
    ui->Flush();
    const RECT clip{viewport[0], viewport[1], viewport[2], viewport[3]};
    device->SetScissorRect(&clip);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    // Once the fade is practically complete the grid needs no blending and is written straight
    // over the scene. During the fade, blending stays on so that the scene shows through.
    const bool opaque = fade > 0.99f;
    if (opaque)
    {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    }
    const float BW = float(g_pRenderSg->GetWidth());
    // Cell size in whole pixels, from the back buffer width. At 1280 wide with k = 1 both c and d
    // are 225. On a very small target they could truncate to 0, which the test below keeps out of
    // the divisions.
    const auto c = int32_t(BW / 720.0f * 127.0f);
    const auto d = int32_t(k * BW / 720.0f * 127.0f);
    if (const ui::Sprite* grid = Named("grid"); grid != nullptr && c > 0 && d > 0)
    {
        // The extra column and row cover the remainder of the division. A viewport 1127 by 511
        // with 225-pixel cells gets 6 columns and 3 rows, and the scissor trims the excess.
        const int32_t columns = (viewport[2] - viewport[0]) / c + 1, rows = (viewport[3] - viewport[1]) / d + 1;
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < columns; ++x)
            {
                const float x1 = l + float(x * c), y1 = t + float(y * d);
                Sprite(grid, x1, y1, x1 + float(c), y1 + float(d), Alpha(fade, 255.0f, 0x181818u));
            }
    }
    ui->Flush();
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
    if (opaque)
    {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    }
}

// The tab bar's plate and cells: x0, cell width u, top y0, plate height p.
struct TabBar
{
    float x0 = 0.0f, u = 0.0f, y0 = 0.0f, p = 0.0f;
    bool valid = false;
};

TabBar GetTabBar()
{
    TabBar bar;
    const ui::Sprite* plate = Named("map_layer4");
    if (plate == nullptr)
        return bar;
    const float sw = float(plate->m_Width) * s_ScaleX;
    // The plate has a margin of 10 scaled units at each end and three equal cells between. With a
    // 620-wide plate at scale 1, u is 200 and the MAP cell starts at x0 + 210.
    bar.u = (sw - 20.0f * s_ScaleX) / 3.0f;
    bar.x0 = (float(s_ScreenWidth) - sw) / 2.0f;
    bar.p = float(plate->m_Height) * s_ScaleY;
    bar.y0 = 20.0f * s_ScaleY;
    bar.valid = true;
    return bar;
}

const char* const kTabLabels[3] = {"OBJECTIVES", "MAP", "INVENTORY"};

// Draws what lies over the tab's body: shading, borders, tab bar and pad hints. It must run after
// the body, so that the borders cover the body's edges. It draws the state in map::Tab and
// map::HoverTab and changes neither.
void DrawMapFrame(const int32_t* viewport, float k)
{
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr)
        return;
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight);
    const float sx = s_ScaleX, sy = s_ScaleY, fade = background::Fade;
    if (BeginMultiply(1.0f, 0.0f, 0.0f, 0.0f))
    {
        const int32_t g = std::min(int32_t(0.5625f * W), int32_t(H));
        const float v = float(g) * k, top = (H - v) / 2.0f;
        float left = 0.0f;
        // Slides the shade left until the point at 95% of its width meets the viewport's left
        // edge. At 1280x720, g is 720, edge is 684 and the viewport starts at 76, so left is -608.
        const auto edge = int32_t(0.95f * float(g));
        if (viewport[0] < edge)
            left -= float(edge - viewport[0]);
        Sprite(s_Sprites[SPR_BACK03], left, top, left + float(g), top + v, Alpha(fade, 78.0f, kWhite));
        // The shade above must be drawn with the first constant, so it is flushed before the
        // luminance weights replace it.
        ui->Flush();
        SetConstant(0.299f, 0.587f, 0.114f, 0.0f);
        DrawCover(k, fade);
        Sprite(Named("layer01"), 0.0f, 0.0f, W, H, 0xFFFFFFFFu);
        EndMultiply();
    }
    // The two bands are centred on the bottom and top screen edges, so half of each lies off
    // screen. At a height of 720, f is 151 and the lower band runs from 569 to 871.
    const auto f = float(int32_t(0.21f * H));
    Sprite(s_Sprites[SPR_BACK02], 0.0f, H - f, W, H + f, Alpha(fade, 128.0f, 0));
    Sprite(s_Sprites[SPR_BACK02], 0.0f, -f, W, f, Alpha(fade, 78.0f, 0));
    const float l = float(viewport[0]), t = float(viewport[1]), r = float(viewport[2]), b = float(viewport[3]);
    const uint32_t white = Alpha(fade, 255.0f, kWhite);
    if (const ui::Sprite* s = Named("map_border_l"))
        Sprite(s, l - float(s->m_Width) * sx, t - 78.0f * sy, l, b + 64.0f * sy, white);
    if (const ui::Sprite* s = Named("map_border_r"))
        Sprite(s, r, t - 64.0f * sy, r + float(s->m_Width) * sx, b + 78.0f * sy, white);
    if (const ui::Sprite* s = Named("map_border_b"))
        Sprite(s, l, b, r + 1.0f, b + float(s->m_Height) * sy, white);
    if (const ui::Sprite* s = Named("map_border_t"))
        Sprite(s, l, t - float(s->m_Height) * sy, r + 1.0f, t, white);
    if (BeginMultiply(1.0f, 0.0f, 0.0f, 0.0f))
    {
        Sprite(Named("layer01"), l, t, r, b, white);
        EndMultiply();
    }
    if (const ui::Sprite* conf = Named("conf"))
    {
        const float left = W - W / 64.0f - float(conf->m_Width) * sx, top = H / 144.0f;
        Sprite(conf, left, top, left + float(conf->m_Width) * W / 1280.0f,
               top + k * float(conf->m_Height) * W / 1280.0f, 0xFF000000u);
    }
    // The tab bar.
    const TabBar bar = GetTabBar();
    if (!bar.valid)
        return;
    SetFontScale(2, 0.9f, 0.8f, H / W * 1280.0f, k);
    const uint32_t a = Alpha(fade, 255.0f, 0);
    float labelTop = bar.y0;
    for (int32_t i = 0; i < 3; ++i)
    {
        int32_t tw = 0, th = 0;
        ui->GetTextExtent(2, kTabLabels[i], tw, th);
        // Later tests win: a hovered tab is brighter than the current one, which is brighter than
        // the rest. INVENTORY keeps its dark grey because neither the mouse loop nor the shoulder
        // buttons can reach index 2.
        uint32_t rgb = i == 2 ? 0x404040u : 0xB4B4B4u;
        if (i == map::Tab)
            rgb = 0xE1E1E1u;
        if (i == map::HoverTab)
            rgb = 0xFFFFFFu;
        const float x = bar.x0 + 10.0f * sx + float(i) * bar.u + (bar.u - float(tw)) / 2.0f;
        const float y = bar.y0 + (bar.p - float(th)) / 2.0f;
        labelTop = y;
        DrawMapText(2, x, y, a | rgb, kTabLabels[i]);
    }
    if (map::Tab >= 0 && map::Tab <= 2)
    {
        if (const ui::Sprite* marker = Named("tab_select"))
        {
            menu::BeginHighlight();
            // The marker spans the middle 60% of the cell. With u = 200 it starts 40 pixels in and
            // is 120 wide.
            const float x = bar.x0 + 10.0f * sx + float(map::Tab) * bar.u + 0.2f * bar.u;
            const float y = bar.y0 + bar.p - 16.0f * sy;
            Sprite(marker, x, y, x + 0.6f * bar.u, y + float(marker->m_Height) * sy, a | 0xE1E1E1u);
            menu::EndHighlight();
        }
    }
    if (MapPad() != nullptr)
        if (const ui::Sprite* lb = Named("xbtn_LB"))
        {
            // The shoulder button icons sit at the two ends of the bar, level with the labels
            // through labelTop. Both use the LB sprite's size, so RB is stretched to match it.
            const float w = float(lb->m_Width) * sx, h = float(lb->m_Height) * sy, y = labelTop + 4.0f * sy;
            Sprite(lb, bar.x0, y, bar.x0 + w, y + h, white);
            Sprite(Named("xbtn_RB"), bar.x0 + 3.0f * bar.u, y, bar.x0 + 3.0f * bar.u + w, y + h, white);
        }
}

// Tab bar mouse input: the hovered tab, and a press and release on the same tab selects it.
void UpdateTabBar()
{
    // Cleared before the pad test, so that no tab stays highlighted after a switch from mouse to
    // pad.
    map::HoverTab = -1;
    if (MapPad() != nullptr)
        return;
    const TabBar bar = GetTabBar();
    const int32_t mx = menu::MouseX(), my = menu::MouseY();
    if (bar.valid)
    {
        const auto y0 = int32_t(bar.y0);
        if (my > y0 && my < int32_t(bar.p + bar.y0))
            for (int32_t i = 0; i < 2; ++i)
            {
                const float x = bar.x0 + 10.0f * s_ScaleX + float(i) * bar.u;
                if (x < float(mx) && float(mx) < x + bar.u)
                {
                    map::HoverTab = i;
                    break;
                }
            }
    }
    // The rest runs on a change of the left button. A press on OBJECTIVES released over MAP finds
    // 0 against 1, selects nothing and clears PressedTab.
    if (!menu::LeftChanged())
        return;
    if (menu::LeftDown())
        map::PressedTab = map::HoverTab;
    else if (map::PressedTab == map::HoverTab)
    {
        // A press and release both outside the tabs also match, as -1 and -1, so -1 is ruled out
        // here. Choosing the current tab again is ignored too, which spares it the reset in
        // SelectMapTab.
        if (map::HoverTab != -1 && map::HoverTab != map::Tab)
            SelectMapTab(map::HoverTab);
    }
    else
        map::PressedTab = -1;
}

// Sets a slot's label and type with its position at zero. The caller has to place it afterwards,
// because the spacing depends on measured sizes.
void SetupButton(int32_t index, uint32_t label, uint8_t type, float scale, bool pad)
{
    map::Buttons[index].Setup(menu::LocalString(label), type, 0.0f, 0.0f, scale, scale, 2, pad, pad);
}

} // namespace

// ---- shared with the tabs ----

kavrel::LevelMap* ActiveLevelMap()
{
    // Null without an active level, and possibly null with one, so callers test the result before
    // asking for floors.
    kavrel::Level* level = GetActiveLevel();
    return level != nullptr ? level->m_Map : nullptr;
}

InputXPad* MapPad()
{
    return menu::ActivePad();
}

// Returns the whole screen state to its starting values, including zoom, target, floor, selected
// task and tint. It leaves map::Tab and the button records alone; PrepareMapScreen sets the
// buttons up.
void ResetMapScreen()
{
    map::MaxZoom = 0.0f;
    map::Zoom = 0.0f;
    map::Target = Vector3(0.0f, 0.0f, 0.0f);
    map::HoverTab = -1;
    map::PressedTab = -1;
    map::FloorListOpen = false;
    map::FloorListBlend = 0.0f;
    map::FloorSwitchDelay = 0.0f;
    map::TaskFromMap = false;
    map::SelectedTask = -1;
    map::NumButtons = 2;
    map::TaskList.Clear();
    map::FloorList.Clear();
    map::TaskTextFade = 0.0f;
    map::TaskListProgress = 0.0f;
    map::TaskListItem = -1;
    map::FloorListProgress = 0.0f;
    map::FloorListItem = -1;
    map::TintAlpha = 0;
    map::Floor = 0;
    s_RedTint = 0.0f;
    s_MapTooltip[0] = '\0';
}

// Readies the screen for the current input device: closes the floor list, fills and places the
// buttons, then frames the player's floor. The selected task and the current tab are kept, unlike
// the fuller reset above.
void PrepareMapScreen()
{
    map::FloorListOpen = false;
    map::FloorListBlend = 0.0f;
    map::FloorSwitchDelay = 0.0f;
    map::PressedTab = -1;
    map::HoverTab = -1;
    map::TaskList.Clear();
    const bool pad = MapPad() != nullptr;
    const float W = float(s_ScreenWidth);
    float scale = 0.8f;
    if (W < 800.0f)
        scale = s_WideScreen ? 0.87f : 0.9f;
    // Without a pad: 0 the floor list, 1 exit; with one also 2, the floor list on A.
    SetupButton(1, WindowCode('M', 'A', 'P', '1'), 1, scale, pad);
    SetupButton(0, WindowCode('M', 'A', 'P', '3'), 2, scale, pad);
    SetupButton(2, WindowCode('M', 'A', 'P', '0'), 0, scale, pad);
    SetupButton(3, WindowCode('M', 'A', 'P', '2'), 3, scale, pad);
    SetupButton(1, WindowCode('E', 'X', 'I', 'T'), 1, scale, pad);
    if (pad)
    {
        SetupButton(2, WindowCode('M', 'A', 'P', '3'), 0, scale, pad);
        SetupButton(0, WindowCode('M', 'A', 'P', '0'), 2, scale, pad);
    }
    map::NumButtons = pad ? 3 : 2;
    const float y = s_WideScreen ? 0.915f : 0.925f;
    float x = 0.2f * W;
    float size[2] = {};
    map::Buttons[map::NumButtons - 1].Measure(size, scale, nullptr);
    // Spreads the buttons so that the first starts at 20% of the width and the last ends at 80%.
    // At 1280 wide with three buttons and a last one 100 wide, spacing is 334 and they start at
    // 256, 590 and 924. NumButtons is 2 or 3 here, so the divisor is not zero.
    const float spacing = (0.8f * W - 0.2f * W - size[0]) / float(map::NumButtons - 1);
    for (int32_t i = 0; i < map::NumButtons && W > 0.0f; ++i, x += spacing)
        map::Buttons[i].SetPosition(x / W, y);
    if (const kavrel::LevelMap* m = ActiveLevelMap(); m != nullptr && m->GetNumFloors() > 0)
    {
        // -1 asks for the floor the player is on. With a single floor there is nothing to choose,
        // so the floor list button is disabled.
        SetMapFloor(-1);
        if (m->GetNumFloors() == 1)
            map::Buttons[0].SetEnabled(false);
    }
}

// Takes pixels, as the rest of this screen does, and converts them to the screen fractions that
// draw::Text works in. The size test keeps the divisions from zero.
void DrawMapText(int32_t font, float x, float y, uint32_t colour, const char* text)
{
    if (ui::g_sgUI == nullptr || text == nullptr || s_ScreenWidth <= 0 || s_ScreenHeight <= 0)
        return;
    draw::Text(ui::g_sgUI, font, x / float(s_ScreenWidth), y / float(s_ScreenHeight), colour, text);
}

// Places the map tab's plate below the viewport, with exit at its right end and the floor list
// button inside its left part. The four plate values are written even when the screen size is
// zero. If the sprite is missing, a scaled 300x40 stands in for its size.
void PlaceMapButtons(const int32_t* viewport, float* plate)
{
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight);
    const float sx = s_ScaleX, sy = s_ScaleY;
    const ui::Sprite* s = Named("map_floor3");
    const float sw = s != nullptr ? float(s->m_Width) * sx : 300.0f * sx;
    const float sh = s != nullptr ? float(s->m_Height) * sy : 40.0f * sy;
    const float left = float(viewport[2]) + 54.0f * sx - sw, top = float(viewport[3]) + 50.0f * sy;
    plate[0] = left;
    plate[1] = top;
    plate[2] = left + sw;
    plate[3] = top + sh;
    Sprite(s, left, top, left + sw, top + sh, Alpha(background::Fade, 255.0f, kWhite));
    if (W <= 0.0f || H <= 0.0f)
        return;
    float size[2] = {};
    map::Buttons[1].Measure(size, s_AspectScale, nullptr);
    // Right-aligned: the measured width is taken off, so the button ends 10 scaled units inside
    // the plate however long its label is.
    map::Buttons[1].SetPosition((plate[2] - 10.0f * sx - size[0]) / W, top / H);
    map::Buttons[0].SetPosition((left + 150.0f * sx) / W, top / H);
}

// Draws the bar and marker behind one list row. progress and lastItem belong to the caller and
// must last between frames, one pair for each list, because they carry the fade-in.
void DrawListHighlight(const MenuList& list, int32_t item, const int32_t* listRect, const int32_t* viewport,
                       float gameDt, float k, float& progress, int32_t& lastItem)
{
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr || !menu::HasHighlightShader() || item < 0 || item >= list.GetCount())
        return;
    // Moving to another row starts the fade again from 0. It then takes half a second to reach 1.
    if (item != lastItem)
    {
        progress = 0.0f;
        lastItem = item;
    }
    if (progress < 1.0f)
        progress = std::min(progress + 2.0f * gameDt, 1.0f);
    int32_t r[4] = {};
    if (!list.GetItemRect(item, r))
        return;
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight);
    // Makes H / t equal to W / 1280, so the vertical sizes below are in 1280ths of the screen
    // width, stretched by k. At 1280 wide with k = 1, 6.0f means 6 pixels.
    const float t = H / W * 1280.0f;
    // The bar is laid out for a row at the top of the list and then moved down by this row's
    // offset.
    const float shift = float(r[1] - listRect[1]);
    const auto barRight = int32_t(float(listRect[0]) + 0.1171875f * W);
    auto barLeft = int32_t(float(barRight) - 0.5702344f * W);
    const auto barTop = int32_t(float(listRect[1]) + 6.0f * H * k / t);
    const auto barBottom = int32_t(float(listRect[1]) + 40.5f * H * k / t + 6.0f * H * k / t);
    const ui::Sprite* sel = Named("menu_sel");
    const float selW = sel != nullptr ? float(sel->m_Width) : 0.0f, selH = sel != nullptr ? float(sel->m_Height) : 0.0f;
    const auto markRight = int32_t(float(r[0]) - W / 128.0f);
    const auto markTop = int32_t(float(r[1] + (r[3] - r[1]) / 2) - 5.0f * H * k / t);
    const auto markBottom = int32_t(float(markTop) + selH * H * k / t);
    auto markLeft = int32_t(float(markRight) - selW * W / 1280.0f);
    const bool scissor = ScissorSupported() && Device() != nullptr;
    menu::BeginHighlight();
    if (scissor)
    {
        // With the scissor on, the bar may start left of the viewport and be cut there, which
        // keeps the sprite's proportions. Without it the left edges are put on the viewport
        // border, which squeezes the sprites but keeps them inside.
        barLeft = std::min(barLeft, viewport[0]);
        markLeft = std::min(markLeft, viewport[0]);
        const RECT clip{viewport[0], viewport[1], viewport[2], viewport[3]};
        Device()->SetScissorRect(&clip);
        Device()->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    }
    else
    {
        barLeft = viewport[0];
        markLeft = viewport[0];
    }
    // Random flicker during the fade-in. At progress 0.5 the alpha falls between 85 and 153; at 1
    // the sum is at least 170 and the clamp holds it there, so the bar becomes steady.
    const int32_t flicker = int32_t((float(Rand()) / 32767.0f * 0.4f + progress) * 170.0f);
    const auto alpha = uint32_t(std::clamp(flicker, 0, 170));
    Sprite(Named("menu_ovr"), float(barLeft), float(barTop) + shift, float(barRight), float(barBottom) + shift,
           alpha << 24 | 0x404040u);
    Sprite(sel, float(markLeft), float(markTop), float(markRight), float(markBottom), 0xFFA69A74u);
    menu::EndHighlight();
    if (scissor)
        Device()->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
}

// ---- the view helpers ----

void SetMapFloor(int32_t floor)
{
    kavrel::Level* level = GetActiveLevel();
    kavrel::LevelMap* m = level != nullptr ? level->m_Map : nullptr;
    if (m == nullptr || m->GetNumFloors() <= 0)
        return;
    const int32_t count = m->GetNumFloors();
    kavrel::BaseCombatActor* actor = level->GetPlayer();
    INode* node = actor != nullptr ? actor->m_Node : nullptr;
    IWorld* world = level->GetWorld();
    // Floor 0 stands in when there is no player node or world. The node is tested again below, so
    // the view then falls back to the box centre.
    const int32_t own = node != nullptr && world != nullptr ? int32_t(world->GetNodeMapZone(node)) : 0;
    int32_t f = floor < 0 ? own : floor;
    if (f > count - 1)
        f = count - 1;
    // A floor below 0 (a character outside every map zone) is reported and shows floor 0.
    if (!VESK_HUD_CHECK(f >= 0 && f < count, "floor >=0 && floor < map->GetNumFloors()"))
        f = 0;
    map::Floor = f;
    map::MaxZoom = m->GetFloorViewSize(f);
    const kavrel::LevelMap::Floor& info = m->GetFloor(f);
    // Compares the corrected floor with the zone as read. A player in zone 5 of a three-floor map
    // sees floor 2 from its centre, since the player is not on that floor.
    if (f == own && node != nullptr)
    {
        map::Target = node->GetWorldPosition();
        const float close = info.CloseViewSize * 2.2f;
        // The two factors multiply to 4.84, so a CloseViewSize of 10 gives a Zoom of 48.4.
        map::Zoom = close * 2.2f;
    }
    else
    {
        const kavrel::LevelVectorMap& v = info.VectorMap;
        map::Target = Vector3((v.BoxMin.x + v.BoxMax.x) * 0.5f, (v.BoxMin.y + v.BoxMax.y) * 0.5f,
                              (v.BoxMin.z + v.BoxMax.z) * 0.5f);
        map::Zoom = info.DefaultZoom * map::MaxZoom;
    }
}

// Writes left, top, right, bottom in back buffer pixels. The normal rectangle is shifted down by
// 4% of the height to leave room for the tab bar, while the full one is not. At 1280x720 wide
// screen the normal one is 76, 100, 1203, 611.
void GetMapRect(int32_t* rect, bool full)
{
    if (rect == nullptr)
        return;
    if (!VESK_HUD_CHECK(g_pRenderSg != nullptr, "g_pRenderSg"))
    {
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
        return;
    }
    const float BW = float(g_pRenderSg->GetWidth()), BH = float(g_pRenderSg->GetHeight());
    rect[0] = int32_t(0.06f * BW);
    rect[2] = int32_t(0.94f * BW);
    rect[1] = int32_t(0.1f * BH);
    if (full)
    {
        rect[3] = int32_t(0.75f * BH);
        return;
    }
    rect[3] = int32_t((s_WideScreen ? 0.81f : 0.825f) * BH);
    const auto step = int32_t(0.04f * BH);
    rect[1] += step;
    rect[3] += step;
}

// ---- the screen ----

void SelectMapTab(int32_t tab)
{
    map::Tab = tab;
    const bool pad = MapPad() != nullptr;
    if (tab == 1)
    {
        const kavrel::LevelMap* m = ActiveLevelMap();
        // The floor list button follows the list, but a one-floor map keeps it disabled as the
        // screen opened it: there is no other floor to list.
        const bool several = m == nullptr || m->GetNumFloors() != 1;
        map::Buttons[0].SetEnabled(!map::FloorListOpen && several);
        if (pad)
        {
            map::NumButtons = 3;
            map::Buttons[0].m_Type = HintButton::TYPE_X;
            map::Buttons[0].m_Label = menu::LocalString(WindowCode('M', 'A', 'P', '0'));
        }
        map::TaskFromMap = false;
    }
    else if (tab == 0)
    {
        // The rows are dropped on each entry to the tab, so the objectives list starts out empty.
        // With a pad, one button remains and slot 0 becomes B; with a mouse, slot 0 is only
        // disabled.
        map::TaskList.Clear();
        if (pad)
        {
            map::Buttons[0].SetEnabled(true);
            map::Buttons[0].m_Type = HintButton::TYPE_B;
            map::NumButtons = 1;
        }
        else
            map::Buttons[0].SetEnabled(false);
    }
}


void DrawVectorMap(bool wide, float gameDt, float uiDt, float aspect)
{
    (void)wide;
    (void)uiDt;
    const float k = aspect;
    // The result is not used, so a failed check does not stop the frame from being drawn.
    VESK_HUD_CHECK(map::Enabled != false && background::FNDraw == DrawVectorMap,
                   "map::Enabled != false && background::FNDraw == DrawVectorMap");
    // Must be read before DrawMapBackground, which sets Captured. It is therefore false on the
    // frame that takes the capture, and UpdateMapTab receives it to tell that frame from later
    // ones.
    const bool wasCaptured = background::Captured;
    const kavrel::LevelMap* m = ActiveLevelMap();
    InputXPad* pad = MapPad();
    InputServer* input = g_sgInputServer;
    // With a pad the mouse cursor is held at the centre of the screen. It is moved only when it is
    // off centre, not on each frame.
    if (pad != nullptr && input != nullptr && g_pRenderSg != nullptr)
    {
        const auto cx = int32_t(g_pRenderSg->GetWidth() / 2), cy = int32_t(g_pRenderSg->GetHeight() / 2);
        if (input->m_CursorX != cx || input->m_CursorY != cy)
            input->SetCursorPosition(cx, cy, true);
    }
    int32_t viewport[4] = {};
    GetMapRect(viewport, false);
    DrawMapBackground(gameDt, k, viewport);

    int32_t cursorX = 0, cursorY = 0;
    bool cursorValid = false;
    if (pad != nullptr)
    {
        // A pad has no pointer, so the map is addressed at the centre of the viewport, 639, 355
        // for the 1280x720 rectangle. It counts as valid when there is a floor to show.
        cursorX = viewport[0] + (viewport[2] - viewport[0]) / 2;
        cursorY = viewport[1] + (viewport[3] - viewport[1]) / 2;
        cursorValid = m != nullptr && m->GetNumFloors() > 0;
        int32_t step = 0;
        if ((pad->m_Released & InputXPad::BUTTON_LEFT_SHOULDER) != 0)
        {
            // The release is used up here, so that it is not handled a second time as another
            // input.
            pad->ClearReleased(InputXPad::BUTTON_LEFT_SHOULDER);
            step = -1;
        }
        else if ((pad->m_Released & InputXPad::BUTTON_RIGHT_SHOULDER) != 0)
        {
            pad->ClearReleased(InputXPad::BUTTON_RIGHT_SHOULDER);
            step = 1;
        }
        if (step != 0)
        {
            // Wraps between the two real tabs: right from MAP gives 2 and becomes 0, left from
            // OBJECTIVES gives -1 and becomes 1.
            int32_t tab = map::Tab + step;
            if (tab < 0)
                tab = 1;
            else if (tab > 1)
                tab = 0;
            map::SelectedTask = -1;
            SelectMapTab(tab);
        }
    }
    else
    {
        cursorX = menu::MouseX();
        cursorY = menu::MouseY();
        cursorValid =
            viewport[0] <= cursorX && cursorX <= viewport[2] && viewport[1] <= cursorY && cursorY <= viewport[3];
    }
    // Tab is read after the shoulder buttons, so a switch shows in the same frame. Each body is
    // drawn before the frame that overlaps it, and the tab's input runs last.
    if (map::Tab == 0)
    {
        DrawObjectives(viewport, gameDt, k);
        DrawMapFrame(viewport, k);
        UpdateObjectivesButtons(viewport, k);
    }
    else if (map::Tab == 1)
    {
        // DrawMapView reports through these two, and UpdateMapTab acts on them once the frame is
        // drawn. -1 stands for no result.
        int32_t mark = -1, jump = -1;
        DrawMapView(gameDt, viewport, k, cursorX, cursorY, mark, jump);
        DrawMapFrame(viewport, k);
        UpdateMapTab(gameDt, viewport, jump, mark, wasCaptured, k, cursorValid, cursorX, cursorY);
    }
    else
        DrawMapFrame(viewport, k);
    // While the mouse is inside the viewport its clicks belong to the map, so the tab bar is
    // polled only when the cursor is outside.
    if (!cursorValid)
        UpdateTabBar();
    // Pad or not, the buttons stay inside the four records.
    const int32_t count = std::clamp(map::NumButtons, 0, 3);
    // Enabled is tested again before each button, because an update can close the screen and the
    // remaining buttons must then be neither drawn nor updated.
    for (int32_t i = 0; i < count && map::Enabled; ++i)
    {
        HintButton& b = map::Buttons[i];
        const bool disabled = (b.m_Flags & HintButton::kDisabled) != 0;
        b.Draw(gameDt, background::Fade * (disabled ? 0.3f : 1.0f), k, 0xFFCEC091u, nullptr);
        b.Update(gameDt, pad);
    }
    map::TintAlpha = 0;
    if (s_RedTint > 0.001f && ui::g_sgUI != nullptr)
    {
        // Half strength at most: a tint of 1 or more gives alpha 127, so the map stays readable
        // under the red. TintAlpha is 0 on frames without a tint.
        map::TintAlpha = uint8_t(int32_t(std::min(s_RedTint, 1.0f) * 255.0f * 0.5f));
        ui::g_sgUI->DrawRect(0.0f, 0.0f, float(s_ScreenWidth), float(s_ScreenHeight),
                             uint32_t(map::TintAlpha) << 24 | 0xFF0000u);
    }
    // Reached with Enabled false when input handled during this frame closed the screen, so the
    // cursor is reset here and does not wait for another draw.
    if (!map::Enabled && ui::g_sgUI != nullptr)
        ui::g_sgUI->SetCursor(-1);
}

} // namespace Vesk::hud
