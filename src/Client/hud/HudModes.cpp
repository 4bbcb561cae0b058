// The HUD's full-screen modes: the background draw function the frame calls instead of the
// in-game widgets, the windows it runs, the mouse handed over to the HUD, the pause through the
// application's deferred commands and the fade when a mode closes; the dialog mode, the in-game
// menu, the start menu, the score screen, the map screen's opening and closing, the player
// selection, the external camera, and the background draws of the dialog mode and the menus.
#include "Client/hud/HudInternal.h"
#include "Client/hud/HudUtils.h"

#include "AI/manager/AI_IManager.h"
#include "Client/player/ActorControl.h"
#include "Client/app/CameraObject.h"
#include "Client/app/Level.h"
#include "Client/player/LookDoorControl.h"
#include "Input/InputServer.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Texture.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cmath>

namespace Vesk::hud
{

// DrawGameMenu serves both the in-game menu and the score screen, and this flag picks the layout
// in DrawMenuBackground. ShowScoreMenu sets it; ShowGameMenu and ShowStartupMenu clear it, so a
// value left from an earlier score screen does not leak into their layout.
bool s_ScoreScreen = false;
// Guards the window list against being closed while RunWindows walks it. 0xFF means no walk is
// running, 0x80 means one is running, and 0 means a close was asked for during the walk and must
// be carried out after it.
uint8_t s_WindowIteration = 0xFF;
bool s_DialogMode = false;
// Whether the instinct mode was on when the dialog opened. SetDialogMode switches it off for the
// dialog and uses this to switch it on again at the close.
bool s_DialogInstinct = false;
bool s_ExternalCamera = false;
bool s_CursorMode = false;
// The enabled state of the "actorcontrol" input from before the cursor mode took it over. It has
// meaning only while s_CursorMode is true; leaving the mode writes it back, so a control that was
// already disabled stays disabled.
bool s_SavedControlInput = true;

namespace background
{
// The draw function of the open mode, null when there is none. It also identifies the mode:
// SetBackground ignores a repeat of the same function and ClearBackground does nothing on null.
BackgroundDraw FNDraw = nullptr;
float Fade = 0.0f;
// Opacity of the panels and windows, moving towards 1 at 6 per second. SetBackground puts it at
// -1, and the dialog and menu openings then raise it to 0, so their panels take a sixth of a
// second to appear.
float PanelFade = -1.0f;
// Set once the scene copy has been attempted for this opening, whether or not it worked, so the
// back buffer is copied once and not on every frame.
bool Captured = false;
uint32_t LeftColour = 0;
uint32_t RightColour = 0;
float RingAngle = 0.0f;
} // namespace background

namespace map
{
bool Enabled = false;
int32_t Floor = 0;
int32_t Tab = 1;
} // namespace map

namespace
{

constexpr uint32_t kPauseOn = 0x50534F4Eu;  // 'PSON'
constexpr uint32_t kPauseOff = 0x50534F46u; // 'PSOF'
// The colour the fade starts from when a menu or the map closes. The dialog mode closes without
// this fade.
constexpr uint32_t kCloseFade = 0x80D2C597u;
constexpr uint32_t kWhite = 0xFFFFFFu;

// The copy of the last 3D frame the in-game menu draws under itself.
RenderTarget* g_SceneCopy = nullptr;

// The open state travels inside the message's pointer argument as the plain number 1 or 0. It is
// not an address, so a receiver must not dereference it.
void PostScreenMessage(uintptr_t open)
{
    if (kavrel::Level* level = GetActiveLevel(); level != nullptr && level->GetAI() != nullptr)
        level->GetAI()->PostMessage(kAIMessageFullScreen, nullptr, reinterpret_cast<void*>(open));
}

kavrel::CameraObject* ActiveControl()
{
    kavrel::Level* level = GetActiveLevel();
    return level != nullptr ? level->GetActiveCamera() : nullptr;
}

// The class id is compared before the static_cast because the active camera can be of another
// kind, such as the look-through-door control. Callers get null in that case and skip their player
// work.
kavrel::ActorControl* ActivePlayerControl()
{
    kavrel::CameraObject* c = ActiveControl();
    return c != nullptr && c->GetClassId() == kavrel::kCameraIdControl ? static_cast<kavrel::ActorControl*>(c)
                                                                       : nullptr;
}

// Switches the background and restarts its fades and capture. Because it writes s_State and
// PanelFade, a caller that needs other values must set them afterwards, as ShowMapScreen does with
// HUD_STATE_MAP and the menus do with PanelFade.
void SetBackground(BackgroundDraw draw, uint32_t left, uint32_t right)
{
    if (background::FNDraw == draw)
        return;
    background::Fade = 0.0f;
    background::PanelFade = -1.0f;
    background::Captured = false;
    background::FNDraw = draw;
    s_State = HUD_STATE_BACKGROUND;
    background::LeftColour = left;
    background::RightColour = right;
}

void ClearBackground()
{
    if (background::FNDraw == nullptr)
        return;
    s_State = HUD_STATE_IDLE;
    background::FNDraw = nullptr;
    // DrawCapturedScene stopped the world from being drawn while its copy filled the screen. That
    // flag has to come off here, or the world would stay undrawn after the menu closes; the level
    // is also told to draw twice when it resumes.
    if (kavrel::Level* level = GetActiveLevel();
        level != nullptr && (level->m_Flags & kavrel::Level::FLAG_WORLD_NOT_DRAWN) != 0)
    {
        level->m_Flags &= ~kavrel::Level::FLAG_WORLD_NOT_DRAWN;
        level->m_Flags |= kavrel::Level::FLAG_DRAW_TWICE;
    }
}

// The steps every opening shares before its own window goes in.
void PrepareOpening(bool computeMetrics)
{
    if (computeMetrics && (s_ScreenWidth <= 0 || s_ScreenHeight <= 0))
        ComputeScreenMetrics();
    // Has no effect when the map is closed. When it is open this must come before the caller's
    // SetBackground, since closing the map runs ClearBackground and SetCursorMode(false), which
    // would undo the new mode.
    ShowMapScreen(false, 1);
    if (kavrel::CameraObject* c = ActiveControl(); c != nullptr && c->GetClassId() == kavrel::kCameraIdLookDoor)
        static_cast<kavrel::LookDoorControl*>(c)->Close();
    if (s_State == HUD_STATE_MINIGAME)
        StopMiniGame();
}

void CloseWindowsOfMode()
{
    for (ListStruct* l = GetWindowList().BeginIt; l != nullptr;)
    {
        // The successor is read before Close, which may take the window out of the list and leave
        // its links unusable.
        ListStruct* next = l->NextIt;
        static_cast<IHudWindow*>(l)->Close();
        l = next;
    }
}

// The closing steps the four background modes share; false when the close was deferred.
bool BeginClosing()
{
    // A window can ask for the close from inside its own Draw or Update. Closing the list then
    // would pull it from under RunWindows, so the request is only recorded; RunWindows returns
    // true after its walk and DrawGameMenu, for example, calls ShowGameMenu(false) again, which
    // now gets through.
    if (s_WindowIteration != 0xFF)
    {
        s_WindowIteration = 0;
        return false;
    }
    CloseWindowsOfMode();
    ClearBackground();
    SetCursorMode(false);
    return true;
}

// Second half of a close, to be called only after BeginClosing has returned true. ForgetWindows
// comes last, after the windows have been closed and the AI has been told that the full screen is
// gone.
void EndClosing()
{
    PostScreenMessage(0);
    s_State = HUD_STATE_IDLE;
    ForgetWindows();
}

IDirect3DDevice9* Device()
{
    return g_pRenderSg != nullptr ? g_pRenderSg->GetDevice() : nullptr;
}

// A pass that multiplies the screen by what it draws, through the diffuse-modulate shader.
template <class Draw> void MultiplyPass(float c0, float c1, float c2, float c3, Draw draw)
{
    ui::Server* ui = ui::g_sgUI;
    IDirect3DDevice9* device = Device();
    if (s_ShaderDiffMod == nullptr || ui == nullptr || device == nullptr)
        return;
    // Sprites queued earlier must reach the device before the shader and blend factors change, or
    // they would be multiplied too. The flush after draw() does the same for this pass's own
    // sprites before the normal state returns.
    ui->Flush();
    const float constant[4] = {c0, c1, c2, c3};
    g_pRenderSg->SetPixelShader(s_ShaderDiffMod->GetShader());
    device->SetPixelShaderConstantF(0, constant, 1);
    // Source factor zero and destination factor source colour give screen = screen * drawn colour,
    // so white leaves a pixel unchanged and black blackens it.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
    ui->m_bCustomPixelShader = true;
    draw();
    ui->Flush();
    ui->m_bCustomPixelShader = false;
    // Puts back the usual alpha blending as fixed values. The blend factors in force before the
    // pass are not saved, so a caller with other factors has to set them again.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// Packs an opacity into the top byte of a colour. A value of 0.5 with factor 128 gives 64, so
// white becomes 0x40FFFFFF; a negative fade clamps to 0. The rgb argument must have an empty top
// byte, because the alpha is merged in with OR.
uint32_t Alpha(float value, float factor, uint32_t rgb)
{
    const auto a = uint32_t(std::clamp(value * factor, 0.0f, 255.0f));
    return a << 24 | rgb;
}

void Sprite(const ui::Sprite* sprite, float x1, float y1, float x2, float y2, uint32_t colour)
{
    if (sprite != nullptr && ui::g_sgUI != nullptr)
        ui::g_sgUI->DrawSprite(*sprite, x1, y1, x2, y2, colour);
}

struct Rect
{
    float x1, y1, x2, y2;
};

// The rectangle that covers the screen with the 16:9 picture.
Rect CoverRect()
{
    const float width = float(s_ScreenWidth), height = float(s_ScreenHeight);
    // Takes the width of a 16:9 picture at full screen height, then enlarges both sides if that is
    // too narrow. With an aspect scale of 1, a 2560x1080 screen gives w = 1920, so the result
    // becomes 2560x1440 and the surplus runs off the bottom.
    float w = (height / 720.0f) * 1280.0f / s_AspectScale, h = height;
    if (w < width)
    {
        h = height * width / w;
        w = width;
    }
    return {0.0f, 0.0f, w, h};
}

// Copies the back buffer into the scene copy, filtered, or unfiltered when that fails.
bool CaptureScene()
{
    IDirect3DDevice9* device = Device();
    if (device == nullptr || s_ScreenWidth < 1 || s_ScreenHeight < 1)
        return false;
    // The target is made on first use and kept between openings. A target whose surface is gone is
    // deleted and made again, and a failed creation leaves the pointer null so that the next call
    // tries afresh.
    if (g_SceneCopy == nullptr || g_SceneCopy->GetRenderSurface() == nullptr)
    {
        delete g_SceneCopy;
        g_SceneCopy = new RenderTarget();
        if (!g_SceneCopy->Create(uint32_t(s_ScreenWidth), uint32_t(s_ScreenHeight), D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN,
                                 0, 0))
        {
            LogWarning("WARNING: HUD: no render target for the scene copy");
            delete g_SceneCopy;
            g_SceneCopy = nullptr;
            return false;
        }
    }
    IDirect3DSurface9* back = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, 0, &back)) || back == nullptr)
        return false;
    IDirect3DSurface9* dest = g_SceneCopy->GetRenderSurface();
    // Null rectangles stretch the whole back buffer over the whole copy, so the picture stays
    // complete even if the copy was made at another size.
    bool ok = SUCCEEDED(device->StretchRect(back, nullptr, dest, nullptr, D3DTEXF_LINEAR));
    if (!ok)
        ok = SUCCEEDED(device->StretchRect(back, nullptr, dest, nullptr, D3DTEXF_NONE));
    // GetBackBuffer adds a reference to the surface; without this release one would be leaked with
    // every capture.
    back->Release();
    return ok;
}

void DrawCapturedScene()
{
    ui::Server* ui = ui::g_sgUI;
    if (!background::Captured)
    {
        // The world stops being drawn only when the copy succeeded. After a failure the level
        // keeps drawing. ClearBackground takes the flag off again.
        if (CaptureScene())
            if (kavrel::Level* level = GetActiveLevel())
                level->m_Flags |= kavrel::Level::FLAG_WORLD_NOT_DRAWN;
        background::Captured = true;
    }
    // Device() goes through g_pRenderSg, so a non-null device also proves that pointer valid for
    // the shader and texture calls below.
    IDirect3DDevice9* device = Device();
    if (ui == nullptr || device == nullptr || g_SceneCopy == nullptr)
        return;
    ui->Flush();
    // The copy has to replace what is on the screen whatever its alpha channel holds, so blending
    // is off for this one rectangle and comes back on after the flush.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    const bool custom = s_ShaderHudBack != nullptr;
    if (custom)
    {
        const float constant[4] = {background::Fade * 0.9f, 0.8f, 0.0f, 0.0f};
        g_pRenderSg->SetPixelShader(s_ShaderHudBack->GetShader());
        device->SetPixelShaderConstantF(0, constant, 1);
        g_pRenderSg->SetTexture(1, s_FilterBack != nullptr ? s_FilterBack->GetTexture() : nullptr);
        ui->m_bCustomPixelShader = true;
    }
    const uint32_t l = background::LeftColour, r = background::RightColour;
    // The colours go in by corner as left, right, right, left, which makes a horizontal gradient
    // tinting the captured picture.
    ui->DrawGradientRect(0.0f, 0.0f, float(s_ScreenWidth), float(s_ScreenHeight), l, r, r, l,
                         g_SceneCopy->GetColorTexture());
    ui->Flush();
    ui->m_bCustomPixelShader = false;
    // Stage 1 is emptied so that the filter texture does not stay bound for later draws.
    if (custom)
        g_pRenderSg->SetTexture(1, nullptr);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
}

ui::Sprite* NamedSprite(const char* name)
{
    return s_HudSprites != nullptr ? s_HudSprites->FindSprite(name) : nullptr;
}

// The layers of the in-game menu, the score screen and the start menu; start: the start menu's.
void DrawMenuBackground(float uiDt, bool start)
{
    // At 60 frames a second each frame adds 0.1, so the fade is complete after ten frames. The min
    // keeps a long frame from overshooting 1.
    background::Fade = std::min(background::Fade + 6.0f * uiDt, 1.0f);
    background::PanelFade = std::min(background::PanelFade + 6.0f * uiDt, 1.0f);
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr)
        return;
    const float width = float(s_ScreenWidth), height = float(s_ScreenHeight);
    const float fade = background::Fade, panel = background::PanelFade;
    if (!start)
        DrawCapturedScene();
    else
    {
        // The start menu has no captured scene under it. It sets the world's parameters directly
        // on every frame and lays an untextured gradient over the left half of the screen.
        SetWorldParam(12, 1.0f);
        SetWorldParam(14, 0.5f);
        SetWorldParam(18, 0.0f);
        const uint32_t l = background::LeftColour, r = background::RightColour;
        ui->DrawGradientRect(0.0f, 0.0f, width * 0.5f, height, l, r, r, l, nullptr);
    }
    const Rect cover = CoverRect();
    ui::Sprite* back01 = s_Sprites[SPR_BACK01];
    ui::Sprite* back02 = s_Sprites[SPR_BACK02];
    ui::Sprite* back03 = s_Sprites[SPR_BACK03];
    ui::Sprite* back04 = s_Sprites[SPR_BACK04];
    MultiplyPass(0.299f, 0.587f, 0.114f, 0.0f,
                 [&]
                 {
                     Sprite(back01, cover.x1, cover.y1, cover.x2, cover.y2, Alpha(fade, 128.0f, kWhite));
                     // The height is a divisor in the width calculation, so a null or empty sprite
                     // is left out. The width follows from the height to keep the sprite's
                     // proportions.
                     if (back04 != nullptr && back04->m_Height > 0)
                     {
                         const float x = width * 0.0265625f, top = height * 0.5236111f, bottom = height * 0.875f;
                         const float w = float(back04->m_Width) *
                                         ((bottom - top) / s_AspectScale / float(back04->m_Height));
                         Sprite(back04, x, top, x + w, bottom, Alpha(panel, 255.0f, kWhite));
                     }
                     if (ui::Sprite* layer = NamedSprite("map_layer2"))
                         Sprite(layer, 0.0f, height - float(layer->m_Height) * s_ScaleY,
                                float(layer->m_Width) * s_ScaleX, height, Alpha(fade, 255.0f, kWhite));
                     if (ui::Sprite* layer = NamedSprite("layer01"))
                         Sprite(layer, 0.0f, 0.0f, width, height, Alpha(fade, 255.0f, kWhite));
                 });
    // The panel opens from its middle as PanelFade rises. At a width of 1280 it spans 256 to 384
    // when panel is 0 and 128 to 512 when panel is 1.
    const auto x1 = int32_t((1.0f - panel) * width * 0.1f + width * 0.1f);
    const auto x2 = int32_t(width * 0.4f - (1.0f - panel) * width * 0.1f);
    const auto y1 = int32_t(height * 0.2f);
    const auto y2 = int32_t(s_WideScreen ? height * 0.81f : height * 0.825f);
    if (!s_ScoreScreen || start)
        MultiplyPass(1.0f, 0.0f, 0.0f, 0.0f,
                     [&]
                     {
                         const int32_t s = std::min(int32_t(height), int32_t(width * 0.5625f));
                         // Places the picture so that its right edge passes x1 by a twentieth of
                         // its size. At 1280x720 with the panel open, s is 720 and x1 is 128, so
                         // left is 128 - 684 = -556 and the right edge is at 164.
                         const int32_t left = x1 < int32_t(float(s) * 0.95f) ? x1 - int32_t(float(s) * 0.95f) : 0;
                         const float top = (height - float(s) * s_AspectScale) * 0.5f;
                         Sprite(back03, float(left), top, float(left + s), top + float(s) * s_AspectScale,
                                Alpha(fade, 78.0f, kWhite));
                     });
    MultiplyPass(0.299f, 0.587f, 0.114f, 0.0f,
                 [&]
                 {
                     Sprite(back01, cover.x1, cover.y1, cover.x2, cover.y2, Alpha(fade, 200.0f, kWhite));
                     // Turns by 4 degrees a second, converted to radians, so a full turn takes 90
                     // seconds. The angle is not reset between openings. It moves inside the pass,
                     // so it stands still when MultiplyPass has no shader to draw with.
                     background::RingAngle += 4.0f * uiDt * 0.017453292f;
                     // Sprite() accepts null, but the rotated draw below dereferences the pointer,
                     // so it needs its own check.
                     if (back01 == nullptr)
                         return;
                     const float pivot[2] = {(cover.x1 + cover.x2) * 0.5f, (cover.y1 + cover.y2) * 0.5f};
                     const float h = cover.y2 - cover.y1;
                     // One copy in place, one a full height above and one below, all turned about
                     // the same centre. They move as a single tall sheet, so the corners stay
                     // covered when the picture tilts.
                     for (float dy : {0.0f, -h, h})
                         ui->DrawSpriteRotatedAbout(*back01, cover.x1, cover.y1 + dy, cover.x2, cover.y2 + dy,
                                                    background::RingAngle, Alpha(fade, 128.0f, kWhite), pivot);
                 });
    if (!s_ScoreScreen || start)
    {
        const float fx = float(x1) - 0.9f * float(x2 - x1) / 2.0f;
        const float fy = float(y2 - y1) * 0.296f + float(y1);
        const float fh = (38.0f / (s_WideScreen ? 720.0f : 960.0f)) * height;
        Sprite(s_Sprites[SPR_MAP_FLOOR], fx, fy, fx + float(x2 - x1) / 2.0f, fy + fh, Alpha(fade, 164.0f, kWhite));
    }
    const float b = float(int32_t(height * 0.21f));
    // The bands are centred on the bottom and top edges, so half of each lies off the screen. At a
    // height of 720, b is 151 and the lower band runs from 569 to 871.
    Sprite(back02, 0.0f, height - b, width, height + b, Alpha(fade, 128.0f, 0));
    Sprite(back02, 0.0f, -b, width, b, Alpha(fade, 78.0f, 0));
    if (back03 != nullptr && back03->m_Height > 0)
    {
        // Two black copies of one sprite, the second lower and fainter. At a height of 720 they
        // start at 58 and 158, both 530 tall. The score screen repeats the pair against the right
        // edge.
        const float x = width * 0.4140625f, top = height * 0.0805556f, bottom = height * 0.8166667f;
        const float k = ((bottom - top) / s_AspectScale) / float(back03->m_Height);
        const float w = float(back03->m_Width) * k, shift = height * 0.1388889f;
        Sprite(back03, x - w, top, x, bottom, Alpha(fade, 200.0f, 0));
        Sprite(back03, x - w, top + shift, x, bottom + shift, Alpha(fade, 128.0f, 0));
        if (s_ScoreScreen && !start)
        {
            Sprite(back03, width - w, top, width, bottom, Alpha(fade, 200.0f, 0));
            Sprite(back03, width - w, top + shift, width, bottom + shift, Alpha(fade, 128.0f, 0));
        }
    }
}

} // namespace

// Drops the mode state directly instead of closing the modes: no window is closed, no message is
// posted and no pause command is sent. The scene copy is kept; ReleaseSceneCopy frees it.
void ResetModes()
{
    background::FNDraw = nullptr;
    background::Fade = 0.0f;
    background::PanelFade = -1.0f;
    background::Captured = false;
    s_ExternalCamera = false;
    s_DialogMode = false;
    s_DialogInstinct = false;
    s_ScoreScreen = false;
    s_WindowIteration = 0xFF;
    map::Enabled = false;
    map::Tab = 1;
    // The map screen's and the player selection's own state.
    ResetMapScreen();
    ResetPlayerSelect();
}

// ---- Cursor mode ----

void SetCursorMode(bool on)
{
    // Repeats must stop here. A second switch to on would save the control's already disabled
    // state in s_SavedControlInput, and leaving the mode would then keep the player's input off.
    if (on == s_CursorMode)
        return;
    ui::Server* ui = ui::g_sgUI;
    InputServer* input = g_sgInputServer;
    if (on)
    {
        if (input != nullptr && ui != nullptr)
            input->SetCursorPosition(int32_t(ui->GetWidth() / 2), int32_t(ui->GetHeight() / 2), true);
        // Cursor 0 exists only when the cursor array has an entry, so the size is checked first.
        // The value -1 used on leaving selects no cursor and needs no such check.
        if (ui != nullptr &&
            VESK_HUD_CHECK(ui->m_CursArr.Size() > 0, "nCur == -1 || (nCur >= 0 && nCur < m_CursArr.Size())"))
            ui->SetCursor(0);
    }
    else if (ui != nullptr)
        ui->SetCursor(-1);
    s_CursorMode = on;
    if (s_Host.closeConsole != nullptr)
        s_Host.closeConsole();
    if (input == nullptr)
        return;
    if (InputControl* control = input->FindCtrl("actorcontrol"))
    {
        if (on)
        {
            s_SavedControlInput = control->m_bEnabled;
            control->m_bEnabled = false;
        }
        else
            control->m_bEnabled = s_SavedControlInput;
    }
}

// ---- The background modes ----

void SetDialogMode(bool open)
{
    if (open)
    {
        // The guard is the dialog flag and not s_State, so a dialog can replace another background
        // mode, where the menus refuse to open over one.
        if (s_DialogMode)
            return;
        PrepareOpening(true);
        if (kavrel::ActorControl* control = ActivePlayerControl())
        {
            // The state is noted before it is switched off, and cleared when the active camera is
            // not the player's control, so an old value cannot turn the mode on at the close.
            s_DialogInstinct = (control->m_Flags & kavrel::ActorControl::F_SPYINSTINCT) != 0;
            if (s_DialogInstinct)
                control->SetInstinctMode(false);
        }
        else
            s_DialogInstinct = false;
        StopFade();
        SetBackground(DrawDialogMode, 0xFFADA37Fu, 0x003A3A44u);
        if (!IsUsingPad())
            SetCursorMode(true);
        background::PanelFade = 0.0f;
        s_DialogMode = true;
        PostScreenMessage(1);
        PostAppCommand(kPauseOn, 1);
        PlayHudSound(HUD_SOUND_OPENWIN);
        return;
    }
    if (s_State != HUD_STATE_BACKGROUND || !BeginClosing())
        return;
    EndClosing();
    PostAppCommand(kPauseOff, 0);
    // Undoes the world parameters that DrawDialogMode sets on every frame. This must follow
    // BeginClosing, which removes that draw function; otherwise the next frame would set them
    // again.
    SetWorldParam4(16, 1.0f, 1.0f, 1.0f, 0.0f);
    SetWorldParam(14, 0.0f);
    SetWorldParam(18, 1.0f);
    s_DialogMode = false;
    if (s_DialogInstinct)
        if (kavrel::ActorControl* control = ActivePlayerControl())
            control->SetInstinctMode(true);
}

void ShowGameMenu(bool open)
{
    if (open)
    {
        if (s_State == HUD_STATE_BACKGROUND)
            return;
        PrepareOpening(false);
        StopFade();
        SetBackground(DrawGameMenu, 0xFFDFD5B1u, 0xFF3A3A44u);
        SetCursorMode(true);
        background::PanelFade = 0.0f;
        s_ScoreScreen = false;
        OpenGameMenuWindow();
        PostScreenMessage(1);
        PostAppCommand(kPauseOn, 0);
        PlayHudSound(HUD_SOUND_OPENWIN);
        return;
    }
    // A deferred close returns here with nothing else done. The fade, the message and the end of
    // the pause wait for the second call, so they happen once for each close.
    if (s_State != HUD_STATE_BACKGROUND || !BeginClosing())
        return;
    StartFadeIn(kCloseFade, nullptr, 0.25f);
    EndClosing();
    PostAppCommand(kPauseOff, 0);
}

void ShowStartupMenu(bool open)
{
    if (open)
    {
        if (s_State == HUD_STATE_BACKGROUND)
            return;
        PrepareOpening(true);
        StopFade();
        SetBackground(DrawStartupMenu, 0xFFADA37Fu, 0x003A3A44u);
        SetCursorMode(true);
        background::PanelFade = 0.0f;
        s_ScoreScreen = false;
        OpenStartupMenuWindow();
        PostScreenMessage(1);
        StartFadeIn(0xFF000000u, nullptr, 2.0f);
        return;
    }
    if (s_State != HUD_STATE_BACKGROUND || !BeginClosing())
        return;
    StartFadeIn(kCloseFade, nullptr, 0.25f);
    EndClosing();
    ReleaseStartupMenuResources();
}

void ShowScoreMenu(bool open)
{
    if (open)
    {
        if (s_State == HUD_STATE_BACKGROUND)
            return;
        PrepareOpening(true);
        StopFade();
        SetBackground(DrawGameMenu, 0xFFADA37Fu, 0x003A3A44u);
        SetCursorMode(true);
        background::PanelFade = 0.0f;
        s_ScoreScreen = true;
        OpenScoreMenuWindow();
        PostScreenMessage(1);
        PostAppCommand(kPauseOn, 0);
        return;
    }
    if (s_State != HUD_STATE_BACKGROUND || !BeginClosing())
        return;
    StartFadeIn(kCloseFade, nullptr, 0.25f);
    EndClosing();
    ReleaseStartupMenuResources();
    PostAppCommand(kPauseOff, 0);
}

void ShowMapScreen(bool open, int32_t tab)
{
    if (map::Enabled == open)
        return;
    if (open)
    {
        if (s_State == HUD_STATE_BACKGROUND)
            return;
        map::Enabled = true;
        SetBackground(DrawVectorMap, 0xFF3A3A44u, 0xFFADA37Fu);
        SetCursorMode(true);
        // Must follow SetBackground, which has just set HUD_STATE_BACKGROUND. The separate state
        // lets SetExternalCameraActive recognise the map and close it.
        s_State = HUD_STATE_MAP;
        map::Tab = 1;
        PrepareMapScreen();
        PostScreenMessage(1);
        if (tab != 1)
            SelectMapTab(tab);
        PlayHudSound(HUD_SOUND_OPENWIN);
        return;
    }
    // The map does not use BeginClosing, so its close is neither deferred nor does it walk the
    // window list. It sends no pause command in either direction.
    map::Enabled = false;
    ClearBackground();
    SetCursorMode(false);
    StartFadeIn(kCloseFade, nullptr, 0.25f);
    PostScreenMessage(0);
    s_State = HUD_STATE_IDLE;
}

// Returns true only when the state really changed: opening needs an idle HUD and closing needs the
// selection to be open. The HUD stores the object pointer without taking ownership and drops it at
// the close.
bool ShowPlayerSelect(bool open, void* object)
{
    if (open && s_State == HUD_STATE_IDLE)
    {
        if (!IsUsingPad())
            SetCursorMode(true);
        s_State = HUD_STATE_PLAYER_SELECT;
        s_StateObject = object;
        ResetPlayerSelect();
        return true;
    }
    if (!open && s_State == HUD_STATE_PLAYER_SELECT)
    {
        SetCursorMode(false);
        s_State = HUD_STATE_IDLE;
        s_StateObject = nullptr;
        return true;
    }
    return false;
}

void SetExternalCameraActive(bool active)
{
    s_ExternalCamera = active;
    // Switching the external camera on ends the map, a mini-game or the player selection. The
    // dialog and menu modes are left open, and switching the camera off brings nothing back.
    if (!active)
        return;
    if (s_State == HUD_STATE_MAP)
        ShowMapScreen(false, 1);
    else if (s_State == HUD_STATE_MINIGAME)
        StopMiniGame();
    else if (s_State == HUD_STATE_PLAYER_SELECT)
    {
        SetCursorMode(false);
        s_State = HUD_STATE_IDLE;
        s_StateObject = nullptr;
    }
}

// ---- Background draws ----

bool RunWindows(float uiDt)
{
    ListStructContainer& list = GetWindowList();
    s_WindowIteration = 0x80;
    // Drawing runs from the first window to the last, so later windows lie on top. The update
    // below runs the other way, giving the topmost window its turn first. The last argument tells
    // a window that it is the topmost.
    for (ListStruct* l = list.BeginIt; l != nullptr; l = l->NextIt)
        static_cast<IHudWindow*>(l)->Draw(uiDt, background::PanelFade, l == list.EndIt);
    for (ListStruct* l = list.EndIt; l != nullptr;)
    {
        // The previous link is read before Update, which may remove the window from the list.
        ListStruct* prev = l->PrevIt;
        static_cast<IHudWindow*>(l)->Update(uiDt, l == list.EndIt);
        l = prev;
    }
    const uint8_t asked = s_WindowIteration;
    // The marker goes back to 0xFF before returning, so that the caller's close finds no walk in
    // progress and is carried out at once.
    s_WindowIteration = 0xFF;
    return asked == 0;
}

void DrawDialogMode(bool wide, float gameDt, float uiDt, float aspect)
{
    (void)gameDt;
    VESK_HUD_CHECK(background::FNDraw == DrawDialogMode, "background::FNDraw == DrawDialogMode");
    background::Fade = std::min(background::Fade + 6.0f * uiDt, 1.0f);
    // The world parameters follow the fade, so the scene behind the dialog changes gradually.
    // SetDialogMode puts them back at the close.
    SetWorldParam(14, background::Fade * 0.5f);
    SetWorldParam(18, 0.0f);
    SetWorldParam4(16, 1.0f, 1.0f, 1.0f, background::Fade * 5.0f);
    if (game::TipTime > 0.0f)
    {
        DrawTipWindow(uiDt, aspect, true);
        game::TipTime -= uiDt;
    }
    (void)wide;
    background::PanelFade = std::min(background::PanelFade + 6.0f * uiDt, 1.0f);
    const bool closing = RunWindows(uiDt);
    if (game::TipTime < 0.0f || closing)
        SetTipMessage(nullptr, false, 0.0f);
}

void DrawGameMenu(bool wide, float gameDt, float uiDt, float aspect)
{
    (void)wide;
    (void)gameDt;
    (void)aspect;
    VESK_HUD_CHECK(background::FNDraw == DrawGameMenu, "background::FNDraw == DrawGameMenu");
    DrawMenuBackground(uiDt, false);
    if (RunWindows(uiDt))
        ShowGameMenu(false);
}

void DrawStartupMenu(bool wide, float gameDt, float uiDt, float aspect)
{
    (void)wide;
    (void)gameDt;
    (void)aspect;
    VESK_HUD_CHECK(background::FNDraw == DrawStartupMenu, "background::FNDraw == DrawStartupMenu");
    DrawMenuBackground(uiDt, true);
    if (RunWindows(uiDt))
        ShowGameMenu(false);
}

// The map screen's capture into the same scene copy.
bool CaptureSceneCopy()
{
    // Leaves background::Captured and the level's flags alone, so the caller decides how often to
    // capture and whether the world is still drawn.
    return CaptureScene();
}

Texture* SceneCopyTexture()
{
    // Null until a capture has created the target, and again after ReleaseSceneCopy, so callers
    // must check it.
    return g_SceneCopy != nullptr ? g_SceneCopy->GetColorTexture() : nullptr;
}

// The scene copy's render target, released with the HUD.
void ReleaseSceneCopy()
{
    delete g_SceneCopy;
    g_SceneCopy = nullptr;
}

} // namespace Vesk::hud
