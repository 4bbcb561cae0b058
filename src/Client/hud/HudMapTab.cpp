// The map screen's MAP tab: one floor of the level map seen from above through the map's own
// camera, panned, zoomed and switched by mouse or pad; the floor list that previews each floor
// in a smaller turned view; the tooltip of the mark or jump zone under the cursor; a click on a
// task mark opens its objective, a click on a jump zone shows the floor it leads to.
#include "Client/hud/HudMapInternal.h"

#include "Client/app/GameConfig.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Client/app/Level.h"
#include "Client/app/LevelMap.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "RenderSystem/RenderServer.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Vesk::hud
{

namespace
{

// Minus 45 degrees in radians, the full turn once the floor list's blend reaches 1.
constexpr float kTurn = -0.7853982f;
// The distance between the camera's near and far planes, also passed to GetMapViewBox so that both
// describe the same slab.
constexpr float kViewDepth = 100000.0f;

ui::Sprite* Named(const char* name)
{
    return s_HudSprites != nullptr ? s_HudSprites->FindSprite(name) : nullptr;
}

uint32_t Alpha(float value, float factor)
{
    return uint32_t(std::clamp(int32_t(value * factor), 0, 255)) << 24 | 0xFFFFFFu;
}

float Blend()
{
    return map::FloorListBlend;
}

// The turn of the floor list's view, identity when the list is shut.
void ViewTurn(float b, Matrix4& rot)
{
    // DrawMapView uses the same 0.01 limit before it turns the visible box; the two must agree, or
    // the box would not match the camera.
    if (b <= 0.01f)
        rot.SetIdentity();
    else
        rot.SetRotationY(kTurn * b);
}

// A row of the rotation is the turned axis of that index; DrawMapView takes row 0 as the camera's
// right and row 2 as its up.
Vector3 Row(const Matrix4& m, int32_t r)
{
    return Vector3(m.m[r][0], m.m[r][1], m.m[r][2]);
}

} // namespace

// Takes 1 / px and 1 / py as half the width and height of the view, which holds for an
// orthographic projection: an element of 0.001 gives 1000 units to each side. The height is
// centred on y = 0 and not on the camera, so it fits only a camera placed the way DrawMapView does
// it.
Box3 GetMapViewBox(const Camera& camera, float depth)
{
    const Matrix4& proj = camera.GetProjection();
    // A zero element counts as 1 to keep the divisions below finite.
    const float px = proj.m[0][0] != 0.0f ? proj.m[0][0] : 1.0f;
    const float py = proj.m[1][1] != 0.0f ? proj.m[1][1] : 1.0f;
    Matrix4 inverse;
    camera.GetView().GetInverse(inverse);
    const Vector3 p = inverse.GetTranslation();
    const Vector3 D = camera.GetDirection();
    const Vector3 a(p.x + 1.0f / px - D.x * depth / 2.0f, -D.y * depth / 2.0f, p.z - 1.0f / py - D.z * depth / 2.0f);
    const Vector3 b(p.x - 1.0f / px + D.x * depth / 2.0f, D.y * depth / 2.0f, p.z + 1.0f / py + D.z * depth / 2.0f);
    Box3 box;
    // The corners are not ordered: a.x is the larger x for a camera looking straight down, and its
    // direction of -1 in y makes a.y +50000 and b.y -50000 at a depth of 100000.
    box.min = Vector3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
    box.max = Vector3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
    return box;
}

void DrawMapView(float gameDt, const int32_t* viewport, float k, int32_t cursorX, int32_t cursorY, int32_t& markOut,
                 int32_t& jumpOut)
{
    // Set before any return, so the caller reads "nothing under the cursor" whenever the marks are
    // not drawn.
    markOut = -1;
    jumpOut = -1;
    kavrel::LevelMap* m = ActiveLevelMap();
    // The floor list previews its focused floor once the focus has settled.
    if (map::FloorListOpen && m != nullptr)
    {
        const int32_t f = map::FloorList.m_Focus >= 0 ? map::FloorList.m_Focus : map::FloorList.m_Chosen;
        if (f >= 0 && f < m->GetNumFloors() && f != map::Floor)
        {
            // The countdown runs only while the focused floor differs from the one shown, and is
            // reloaded at each switch, so quick moves through the list do not change the view
            // every frame.
            if (map::FloorSwitchDelay < 0.0f)
            {
                // A preview writes the floor directly. CloseFloorList later settles it with
                // SetMapFloor and the list's chosen item.
                map::Floor = f;
                map::Zoom = map::MaxZoom = m->GetFloorViewSize(f);
                map::FloorSwitchDelay = 0.1f;
            }
            else
                map::FloorSwitchDelay -= gameDt;
        }
    }
    if (m == nullptr || m->GetNumFloors() <= 0)
        return;
    // The view blends toward the floor list's layout while the list is open.
    if (map::FloorListOpen)
        map::FloorListBlend = std::min(map::FloorListBlend + 2.0f * gameDt, 1.0f);
    else
        map::FloorListBlend = std::max(map::FloorListBlend - 3.0f * gameDt, 0.0f);
    const float b = Blend();
    // The view rectangle keeps the viewport's right edge and shrinks to 60 percent with the list.
    const int32_t w = viewport[2] - viewport[0], h = viewport[3] - viewport[1];
    // Width and height shrink by the same share, and the height is centred. A viewport of 0, 0,
    // 1000, 600 at b = 1 gives 600 by 360, so the rectangle 400, 120, 1000, 480.
    const auto w2 = int32_t(float(w) + (0.6f * float(w) - float(w)) * b);
    const auto h2 = int32_t(float(h) + (0.6f * float(h) - float(h)) * b);
    const float rect[4] = {float(viewport[2] - w2), float(int32_t(float(viewport[1]) + float(h - h2) / 2.0f)),
                           float(viewport[2]), float(int32_t(float(viewport[3]) - float(h - h2) / 2.0f))};
    // The zoom, clamped to the floor; it widens from the closest zoom while the screen fades in.
    int32_t floor = map::Floor;
    // A floor out of range is drawn as floor 0, but map::Floor itself is left alone.
    if (floor < 0 || floor >= m->GetNumFloors())
        floor = 0;
    const kavrel::LevelMap::Floor& info = m->GetFloor(floor);
    const float minZoom = info.CloseViewSize;
    if (map::Zoom > map::MaxZoom)
        map::Zoom = map::MaxZoom;
    // The lower limit is applied last, so it wins if the floor's closest view is larger than
    // MaxZoom.
    if (map::Zoom < minZoom)
        map::Zoom = minZoom;
    // Only the local size is eased; map::Zoom keeps the user's value. With a minimum of 1000, a
    // zoom of 3000 and a fade of 0.5, z1 is 2000. At b = 1 the result is MaxZoom whatever the
    // zoom.
    const float z1 = minZoom + (map::Zoom - minZoom) * background::Fade;
    const float d = z1 + (map::MaxZoom - z1) * b;
    // The target stays inside the floor's box and moves to its centre with the list.
    const kavrel::LevelVectorMap& v = info.VectorMap;
    // std::clamp needs its lower bound not above the upper one, so the box's corners are ordered
    // first.
    map::Target.x = std::clamp(map::Target.x, std::min(v.BoxMin.x, v.BoxMax.x), std::max(v.BoxMin.x, v.BoxMax.x));
    map::Target.z = std::clamp(map::Target.z, std::min(v.BoxMin.z, v.BoxMax.z), std::max(v.BoxMin.z, v.BoxMax.z));
    const float centreX = (v.BoxMin.x + v.BoxMax.x) * 0.5f, centreZ = (v.BoxMin.z + v.BoxMax.z) * 0.5f;
    // The move to the centre is kept out of map::Target, so the view returns to the user's place
    // when the list shuts.
    const float cx = map::Target.x + (centreX - map::Target.x) * b;
    const float cz = map::Target.z + (centreZ - map::Target.z) * b;
    // The camera looks straight down.
    Camera& camera = m->m_Camera;
    Matrix4 rot;
    ViewTurn(b, rot);
    // With the direction straight down, up has to lie in the ground plane, so it comes from the
    // turned z axis.
    camera.m_Right = Row(rot, 0);
    camera.m_Up = Row(rot, 2);
    camera.m_Direction = Vector3(0.0f, -1.0f, 0.0f);
    camera.SetFreeAxes(true);
    // The 50000 is half of kViewDepth. With near at d and far at d + 100000, the visible slab runs
    // from y = 50000 to -50000 at any zoom: for d = 2000 the camera stands at 52000.
    camera.SetPosition(Vector3(cx, d + 50000.0f, cz));
    // Height over width, corrected by k; an empty rectangle falls back to 1 instead of dividing by
    // zero.
    const float aspect = w2 > 0 ? float(h2) / float(w2) / k : 1.0f;
    if (camera.m_Aspect != aspect || camera.m_Near != d || camera.m_Far != d + kViewDepth ||
        camera.m_ProjectionMode != 0)
    {
        camera.SetProjection(1.5707964f, aspect, d, d + kViewDepth);
        camera.SetProjectionMode(0);
    }
    // Both updates follow the changes to axes, position and projection, because the visible box
    // and viewProj below are built from the camera's matrices.
    camera.Update();
    camera.UpdateProjection();
    // What the camera sees, turned with the view.
    Box3 visible = GetMapViewBox(camera, kViewDepth);
    if (b > 0.01f)
    {
        // The box must stay parallel to the axes, so its centre is turned and its half sizes grow
        // to enclose the turned rectangle. Half sizes of 1000 and 600 at 45 degrees both become
        // (1000 + 600) * 0.7071, about 1131.
        const Vector3 c = (visible.min + visible.max) * 0.5f, e = (visible.max - visible.min) * 0.5f;
        const Vector3 rc(c.x * rot.m[0][0] + c.z * rot.m[2][0], c.y, c.x * rot.m[0][2] + c.z * rot.m[2][2]);
        const float ex = std::fabs(e.x * rot.m[0][0]) + std::fabs(e.z * rot.m[2][0]);
        const float ez = std::fabs(e.x * rot.m[0][2]) + std::fabs(e.z * rot.m[2][2]);
        visible.min = Vector3(rc.x - ex, rc.y - e.y, rc.z - ez);
        visible.max = Vector3(rc.x + ex, rc.y + e.y, rc.z + ez);
    }
    Matrix4 viewProj;
    camera.GetView().Multiply(camera.GetProjection(), viewProj);
    // Only DrawFloor gets the transposed matrix; the marks and the jump zone test use viewProj as
    // it is.
    Matrix4 shader = viewProj;
    shader.Transpose();
    m->DrawFloor(ui::g_sgUI, camera, shader, floor, rect, visible, 1.0f);
    // With the floor list open the view shows the floor alone: no marks, jump zones or name.
    if (map::FloorListOpen)
        return;
    // The place in this array is all that tells DrawMarks which sprite is which, so the order must
    // not change. An entry is null while the HUD sprites are not loaded.
    const ui::Sprite* sprites[kavrel::LevelMap::NUM_MARK_SPRITES] = {
        Named("radar_point"), Named("map_dead"), Named("threat_!"), Named("mark_pnt"),
        Named("mark_pntup"),  Named("mark_pntdn"), Named("i_gun")};
    // The marks fade back in as the list's blend runs out: at b = 0.5 and a full screen fade their
    // alpha is 127.
    markOut = m->DrawMarks(int32_t((1.0f - b) * background::Fade * 255.0f), sprites, gameDt, floor, viewProj, rect, k,
                           d, float(cursorX), float(cursorY));
    jumpOut = m->GetJumpZoneAt(viewProj, rect, float(cursorX), float(cursorY), floor);
    // The floor's name at the viewport's top left.
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr || info.Desc.Length() == 0)
        return;
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight);
    if (W < 800.0f)
        SetFontScale(3, 0.75f, 0.8f, H / W * 1280.0f, k);
    else
        SetFontScale(3, 0.65f, 0.65f, H / W * 1280.0f, k);
    int32_t tw = 0, th = 0;
    ui->GetTextExtent(3, info.Desc.Get(), tw, th);
    const ui::Sprite* band = Named("map_floor3");
    const float sh = band != nullptr ? float(band->m_Height) : 0.0f;
    const float x = float(viewport[0]) + 30.0f * s_ScaleX;
    // Centres the name in 0.736 of the band's height. With a band 100 high, a text height of 20
    // and scale 1, that adds (73.6 - 22) / 2 = 25.8 to the 20 pixel margin.
    const float y = float(viewport[1]) + 20.0f * s_ScaleY + (0.736f * sh * s_ScaleY - 1.1f * float(th)) / 2.0f;
    DrawMapText(3, x, y, Alpha(background::Fade, 200.0f), info.Desc.Get());
}

namespace
{

// The floor list opens over the left part of the viewport with the floors' names.
void OpenFloorList(const kavrel::LevelMap& m, const int32_t* viewport, bool pad)
{
    map::FloorListOpen = true;
    map::FloorList.Clear();
    // Item i is floor i; the preview and CloseFloorList use the list's index directly as a floor
    // number.
    const int32_t n = std::min(m.GetNumFloors(), map::kMaxFloorLines);
    for (int32_t i = 0; i < n; ++i)
        map::FloorList.AddItem(m.GetFloor(i).Desc.Get());
    const float scale = s_ScreenWidth >= 1024 || s_WideScreen ? 0.5f : 0.6f;
    // The list reaches to 70 percent of the viewport while the shrunken view starts at 40 percent,
    // so the two overlap in between.
    const int32_t right = viewport[0] + int32_t(0.7f * float(viewport[2] - viewport[0]));
    map::FloorList.Setup(3, scale, scale, 1.5f, viewport[0], viewport[1], right, viewport[3], 0,
                         s_WideScreen ? 0x3Fu : 0x3Bu);
    // The inner max keeps the clamp's range valid when there are no floors.
    map::FloorList.m_Chosen = std::clamp(map::Floor, 0, std::max(n - 1, 0));
    if (pad)
        map::FloorList.m_Focus = map::FloorList.m_Chosen;
    map::FloorList.m_FocusStyle.targetOffset = 15.0f;
    map::FloorList.m_FocusStyle.targetScale = 1.5f;
    map::FloorList.m_FocusStyle.colour = -1;
    InputXPad* p = MapPad();
    // All buttons are switched off and their clicks consumed first, so the click that opened the
    // list cannot act on it. Then those the list needs come back: button 1 to go back and, with a
    // pad, button 2.
    for (HintButton& b : map::Buttons)
    {
        b.SetEnabled(false);
        b.Consume(p);
    }
    map::Buttons[1].SetEnabled(true);
    map::Buttons[1].m_Label = menu::LocalString(WindowCode('B', 'T', 'B', 'K'));
    if (pad)
        map::Buttons[2].SetEnabled(true);
}

// Runs both for a choice and for going back. In either case the list's m_Chosen decides the floor,
// so a floor that was only previewed through the focus is dropped.
void CloseFloorList()
{
    map::FloorListOpen = false;
    SetMapFloor(map::FloorList.m_Chosen);
    InputXPad* p = MapPad();
    for (HintButton& b : map::Buttons)
    {
        b.Consume(p);
        b.SetEnabled(true);
    }
    map::Buttons[1].m_Label = menu::LocalString(WindowCode('E', 'X', 'I', 'T'));
}

// Without an input server or a config, the wheel and the action key keep the defaults of
// MouseState.
kavrel::LevelMap::MouseState ReadMouse()
{
    kavrel::LevelMap::MouseState mouse;
    mouse.x = menu::MouseX();
    mouse.y = menu::MouseY();
    mouse.left = menu::LeftDown();
    mouse.right = menu::RightDown();
    if (const InputServer* in = g_sgInputServer)
        mouse.wheel = in->m_MouseWheel;
    mouse.lastKey = menu::LastKey();
    if (kavrel::g_Config != nullptr)
        mouse.actionKey = kavrel::g_Config->m_KeysConfig.Action;
    return mouse;
}

// Sticks and triggers are passed on raw; no dead zone or scaling is applied here.
kavrel::LevelMap::PadState ReadPad(const InputXPad& pad)
{
    kavrel::LevelMap::PadState state;
    state.released = pad.m_Released;
    state.leftTrigger = pad.m_State.Gamepad.bLeftTrigger;
    state.rightTrigger = pad.m_State.Gamepad.bRightTrigger;
    state.leftX = pad.m_State.Gamepad.sThumbLX;
    state.leftY = pad.m_State.Gamepad.sThumbLY;
    state.rightY = pad.m_State.Gamepad.sThumbRY;
    return state;
}

void SetCursor(int32_t index)
{
    // Negative indices go straight through, others only if the cursor exists, so a missing one
    // leaves the current cursor in place.
    if (ui::g_sgUI != nullptr && (index < 0 || index < ui::g_sgUI->m_CursArr.Size()))
        ui::g_sgUI->SetCursor(index);
}

void DrawTooltip(const char* text, int32_t cursorX, int32_t cursorY, float k)
{
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr)
        return;
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight);
    // The scale must be set before GetTextExtent, since the box is sized from the measured text.
    // The added 40 and 20 are the margins on both sides, matching the offset of 20 and 10 at which
    // the text is drawn.
    SetFontScale(3, 0.7f, 0.7f, H / W * 1280.0f, k);
    int32_t tw = 0, th = 0;
    ui->GetTextExtent(3, text, tw, th);
    const auto width = int32_t(float(tw) + 40.0f * s_ScaleX);
    const auto height = int32_t(float(th) + 20.0f * s_ScaleY);
    auto x = int32_t(float(cursorX) + 10.0f * s_ScaleX);
    auto y = int32_t(float(cursorY) + 10.0f * s_ScaleY);
    // A box that would cross the right or bottom edge is pushed back to it. On a 1280 wide screen,
    // a cursor at 1200 and a width of 150 give 1210 + 150 = 1360, so x becomes 1130.
    if (x + width > s_ScreenWidth)
        x = s_ScreenWidth - width;
    if (y + height > s_ScreenHeight)
        y = s_ScreenHeight - height;
    s_MapTooltipBox[0] = x;
    s_MapTooltipBox[1] = y;
    s_MapTooltipBox[2] = x + width;
    s_MapTooltipBox[3] = y + height;
    const float x1 = float(x), y1 = float(y), x2 = float(x + width), y2 = float(y + height);
    if (const ui::Sprite* window = Named("window"))
        ui->DrawSprite(*window, x1, y1, x2, y2, 0xFFFFFFFFu);
    if (const ui::Sprite* plate = Named("map_layer4"); plate != nullptr && g_pRenderSg != nullptr &&
                                                         g_pRenderSg->GetDevice() != nullptr)
    {
        IDirect3DDevice9* device = g_pRenderSg->GetDevice();
        // Sprites queued so far have to be drawn with the old blending before the device state
        // changes.
        ui->Flush();
        // Zero for the source and source colour for the destination multiply the screen by the
        // plate: white leaves a pixel as it is, mid grey halves it.
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
        ui->DrawSprite(*plate, x1, y1, x2, y2, 0xFFFFFFFFu);
        // Without this second flush the plate would still be queued when the blending changes
        // back. The states then return to ordinary alpha blending, not to values saved beforehand.
        ui->Flush();
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    DrawMapText(3, x1 + 20.0f * s_ScaleX, y1 + 10.0f * s_ScaleY, 0xFFFFFFFFu, text);
}

} // namespace

// Works on the mark and jump floor that DrawMapView found for the same view. Navigation comes
// first, then the floor list, buttons and clicks; a close request returns before the rest.
void UpdateMapTab(float gameDt, const int32_t* viewport, int32_t jumpFloor, int32_t mark, bool wasCaptured, float k,
                  bool cursorValid, int32_t cursorX, int32_t cursorY)
{
    kavrel::Level* level = GetActiveLevel();
    kavrel::LevelMap* m = ActiveLevelMap();
    InputXPad* pad = MapPad();
    const bool hasFloors = m != nullptr && m->GetNumFloors() > 0;
    bool dragging = false;
    // Starts as "something is under the cursor". With a pad it also needs the A button's release;
    // with a mouse HandleMouse gets it to update.
    bool click = mark >= 0 || jumpFloor >= 0;
    if (hasFloors)
    {
        // The view's navigation and the request for the floor list.
        if (!map::FloorListOpen)
        {
            bool listRequest = false;
            if (map::Buttons[0].IsClicked())
            {
                map::Buttons[0].Consume(pad);
                // Only noted here and acted on after the floor change below, so that the list
                // opens with the new floor chosen.
                listRequest = true;
            }
            int32_t floor = map::Floor;
            if (pad != nullptr)
            {
                floor = m->HandlePad(ReadPad(*pad), gameDt, map::Zoom, map::Target, map::Floor, !wasCaptured,
                                     float(s_ScreenWidth), float(s_ScreenHeight));
                click = click && (pad->m_Released & InputXPad::BUTTON_A) != 0;
            }
            else
            {
                const float rect[4] = {float(viewport[0]), float(viewport[1]), float(viewport[2]),
                                       float(viewport[3])};
                floor = m->HandleMouse(ReadMouse(), rect, gameDt, map::Zoom, map::Target, map::Floor, !wasCaptured,
                                       -1.0f, -1.0f, dragging, click);
            }
            if (map::Buttons[1].IsClicked() || m->TakeCloseRequest())
            {
                map::Buttons[1].Consume(pad);
                ShowMapScreen(false, 1);
                return;
            }
            if (floor != map::Floor && floor >= 0 && floor < m->GetNumFloors())
                SetMapFloor(floor);
            if (listRequest && m->GetNumFloors() > 1)
                OpenFloorList(*m, viewport, pad != nullptr);
            // Forgetting the item makes the highlight bar start afresh the next time the list
            // opens.
            if (!map::FloorListOpen)
                map::FloorListItem = -1;
        }
        // The floor list.
        if (map::FloorListOpen)
        {
            if (map::Buttons[1].IsClicked())
            {
                map::Buttons[1].Consume(pad);
                // The button is turned into the list's own back flag, so both ways of leaving end
                // in the one CloseFloorList call below.
                map::FloorList.m_Flags |= MenuList::kBack;
            }
            const int32_t listRect[4] = {map::FloorList.m_Left, map::FloorList.m_Top, map::FloorList.m_Right,
                                         map::FloorList.m_Bottom};
            DrawListHighlight(map::FloorList, map::FloorList.m_Focus, listRect, viewport, gameDt, k,
                              map::FloorListProgress, map::FloorListItem);
            map::FloorList.Draw(gameDt, menu::WithAlpha(0xB8B8B8u, background::Fade), true);
            map::FloorList.HandleInput(gameDt);
            if ((map::FloorList.m_Flags & (MenuList::kChosen | MenuList::kBack)) != 0)
            {
                map::FloorList.m_Flags &= ~(MenuList::kChosen | MenuList::kBack);
                CloseFloorList();
            }
        }
    }
    // The cursor.
    if (!cursorValid || map::FloorListOpen)
        SetCursor(pad != nullptr ? -1 : 0);
    else
        SetCursor(dragging ? 2 : 1);
    // The plate and the buttons.
    float plate[4] = {};
    PlaceMapButtons(viewport, plate);
    if (pad != nullptr && s_ScreenWidth > 0)
    {
        const float W = float(s_ScreenWidth);
        float size[2] = {};
        map::Buttons[2].Measure(size, k, nullptr);
        // The pad's buttons are laid out leftwards from button 1, which PlaceMapButtons has just
        // placed: first 2, then 0, 10 scaled pixels apart. With button 1 at 1024 pixels and button
        // 2 100 wide at scale 1, x2 is 914.
        const float x2 = map::Buttons[1].m_X * W - 10.0f * s_ScaleX - size[0];
        map::Buttons[2].SetPosition(x2 / W, map::Buttons[1].m_Y);
        map::Buttons[0].Measure(size, k, nullptr);
        map::Buttons[0].SetPosition((x2 - 10.0f * s_ScaleX - size[0]) / W, map::Buttons[1].m_Y);
        // Button 2 is on only when there is something to select: an item of the open list, or a
        // mark or zone under a valid cursor.
        map::Buttons[2].SetEnabled(map::FloorListOpen || (cursorValid && !dragging && (mark >= 0 || jumpFloor >= 0)));
    }
    // The tooltip's text and the clicks.
    s_MapTooltip[0] = '\0';
    const bool pointing = cursorValid && !dragging;
    if (hasFloors && mark >= 0 && mark < m->m_NumMarks)
    {
        const kavrel::LevelMap::Mark& mk = m->m_Marks[mark];
        if ((mk.Flags & kavrel::LevelMap::Mark::FLAG_LINK_TASK) != 0)
        {
            // Without a level the task is -1, which leaves both the tooltip and the click without
            // effect.
            const int32_t task = level != nullptr ? level->FindMissionTask(mk.Id) : -1;
            if (task >= 0)
                SafeStrCopy(s_MapTooltip, level->m_MissionTasks[task].name.Get(), sizeof(s_MapTooltip));
            if (pointing)
            {
                SetCursor(3);
                // The task's objective opens; a jump zone under the same click still takes it.
                if (click && task >= 0)
                {
                    // Stored before the tab changes, so the OBJECTIVES list can choose this task
                    // when it is rebuilt. TaskFromMap makes that tab's pad button 0 lead back
                    // here.
                    map::SelectedTask = int32_t(mk.Id);
                    SelectMapTab(0);
                    map::TaskFromMap = true;
                }
            }
        }
        else
            SafeStrCopy(s_MapTooltip, "POINT OF INTEREST", sizeof(s_MapTooltip));
    }
    if (hasFloors && jumpFloor >= 0 && jumpFloor < m->GetNumFloors())
    {
        const char* name = m->GetFloor(jumpFloor).Desc.Get();
        // Runs after the mark, so the jump zone's text replaces the mark's. A floor without a name
        // leaves the mark's text standing.
        if (name[0] != '\0')
        {
            const char* args[1] = {name};
            FormatHudText(s_MapTooltip, int32_t(sizeof(s_MapTooltip)), "TO %s", args, 1);
        }
        if (pointing)
        {
            SetCursor(3);
            if (click)
                SetMapFloor(jumpFloor);
        }
    }
    // Drawn last, over the plate and buttons. The text above is filled in even when the cursor is
    // not valid, but the box appears only while pointing.
    if (s_MapTooltip[0] != '\0' && pointing)
        DrawTooltip(s_MapTooltip, cursorX, cursorY, k);
}

} // namespace Vesk::hud
