// The level map's side of the HUD's map screen: screen points to the ground, the jump zone under
// the cursor, and pad and mouse input turned into the view's size, centre, floor and waypoint.
#include <algorithm>
#include <cmath>

#include "Client/app/LevelMap.h"

namespace Vesk::kavrel
{

namespace
{

constexpr int32_t kStickDeadZone = 8689;
// Both comparisons with this are strict, so a trigger at exactly 64 neither zooms nor releases its
// latch.
constexpr int32_t kTriggerThreshold = 64;
constexpr uint16_t kKeyEscape = 1;
constexpr uint16_t kKeyEnter = 28;
constexpr uint16_t kKeySpace = 57;

} // namespace

// Multiplies the point as a row vector by the matrix, divides by W and maps -1 to 1 onto rect. Y
// is flipped because it points up in clip space and down on the screen: Y / W of 1 lands on the
// top edge. The result isn't clamped, so a point out of view gets coordinates outside rect and
// callers test for that.
void LevelMap::ProjectToScreen(const Matrix4& m, const float rect[4], const Vector3& p, float& x, float& y)
{
    const float X = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    const float Y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    float W = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    // Keeps the division below defined for a point whose W is exactly zero.
    if (W == 0.0f)
        W = 1.0f;
    x = (X / W * 0.5f + 0.5f) * (rect[2] - rect[0]) + rect[0];
    y = (0.5f - Y / W * 0.5f) * (rect[3] - rect[1]) + rect[1];
}

// The way back from the screen for projection mode 0 only. On false, out is left as it was, which
// HandleMouse relies on for its corner points. The rectangle's edges count as inside.
bool LevelMap::ScreenToWorld(int32_t x, int32_t y, Camera& camera, const float rect[4], Vector3& out) const
{
    if (float(x) < rect[0] || float(x) > rect[2] || float(y) < rect[1] || float(y) > rect[3] ||
        camera.m_ProjectionMode != 0 || rect[2] <= rect[0] || rect[3] <= rect[1])
        return false;
    // The camera's matrices are brought up to date first, since its size or position may have
    // changed since they were last built.
    camera.UpdateProjection();
    camera.Update();
    Matrix4 inverse;
    camera.GetView().GetInverse(inverse);
    const Matrix4& proj = camera.GetProjection();
    if (proj.m[0][0] == 0.0f || proj.m[1][1] == 0.0f)
        return false;
    const Vector3 t = inverse.GetTranslation();
    // The cursor becomes an offset of -1 to 1 from the view's middle, and dividing by the
    // projection's scale turns that into world units: x 600 in a rect from 0 to 800 is 0.5, which
    // at a scale of 0.01 is 50 units. The offsets go straight onto x and z, so the camera must
    // look straight down with z rising up the screen. out.y is the camera's height.
    out.x = t.x + ((float(x) - rect[0]) * 2.0f / (rect[2] - rect[0]) - 1.0f) / proj.m[0][0];
    out.y = t.y;
    out.z = t.z - ((float(y) - rect[1]) * 2.0f / (rect[3] - rect[1]) - 1.0f) / proj.m[1][1];
    return true;
}

int32_t LevelMap::GetJumpZoneAt(const Matrix4& viewProj, const float rect[4], float x, float y,
                                int32_t floor) const
{
    if (floor < 0 || floor >= m_NumFloors)
        return -1;
    const Floor& f = m_Floors[floor];
    for (int32_t i = 0; i < f.NumJumpZones; ++i)
    {
        // All floors share one array of zones, and each floor owns a run given by its first index
        // and count.
        const int32_t index = f.FirstJumpZone + i;
        if (index < 0 || index >= m_JumpZones.Size())
            break;
        const Floor::JumpZone& zone = m_JumpZones[index];
        float x1, y1, x2, y2;
        ProjectToScreen(viewProj, rect, Vector3(zone.x1, 0.0f, zone.z1), x1, y1);
        ProjectToScreen(viewProj, rect, Vector3(zone.x2, 0.0f, zone.z2), x2, y2);
        // The corners are put in order after projection, because z rises while screen y falls, so
        // the first corner needn't be the upper left. Where zones overlap, the first one listed
        // wins.
        if (x >= std::min(x1, x2) && x <= std::max(x1, x2) && y >= std::min(y1, y2) && y <= std::max(y1, y2))
            return zone.target;
    }
    return -1;
}

// Changes viewSize and viewCentre in place and returns the floor to show. An invalid floor is
// handed back with nothing touched.
int32_t LevelMap::HandlePad(const PadState& pad, float dt, float& viewSize, Vector3& viewCentre,
                            int32_t floor, bool reset, float screenWidth, float screenHeight)
{
    if (floor < 0 || floor >= m_NumFloors)
        return floor;
    m_Camera.UpdateProjection();
    const Matrix4& proj = m_Camera.GetProjection();
    // The left stick pans, per call (not scaled by the frame time).
    const float sx = float(pad.leftX), sy = float(pad.leftY);
    // The dead zone is tested on the stick's whole length, not per axis. Passing it also means g
    // isn't zero in the divisions below.
    const float g = std::sqrt(sx * sx + sy * sy);
    if (g > float(kStickDeadZone) && proj.m[0][0] != 0.0f && proj.m[1][1] != 0.0f && screenWidth > 0.0f)
    {
        // Panning slows in wide views: the factor is 0.75 up to size 800, 0.6 at 1000 and 0.375
        // from 1300 on.
        const float s = std::clamp(1.0f - std::max(viewSize - 800.0f, 0.0f) / 1000.0f, 0.5f, 1.0f) * 0.75f;
        // Squaring gives fine control near the middle: full deflection yields about 0.44, half
        // about 0.11. The square loses the sign, so sy / g and sx / g supply the direction.
        const float tx = std::pow(std::min(std::fabs(sx) / 49152.0f, 1.0f), 2.0f);
        const float tz = std::pow(std::min(std::fabs(sy) / 49152.0f, 1.0f), 2.0f);
        viewCentre.z += s / proj.m[1][1] * 2.0f * tz / 180.0f * (sy / g);
        viewCentre.x += s / proj.m[0][0] * 2.0f * tx / 180.0f * (screenHeight / screenWidth) * (sx / g);
    }
    // Triggers: one held while the map opens does nothing until it is let go.
    if (reset)
    {
        m_TriggerLatch[0] = pad.leftTrigger > kTriggerThreshold;
        m_TriggerLatch[1] = pad.rightTrigger > kTriggerThreshold;
    }
    int32_t z = pad.rightY;
    // The triggers are read only while the stick isn't pushed up. With neither in use, z keeps the
    // stick's value, so pulling it down still zooms out.
    if (z < kStickDeadZone)
    {
        if (pad.leftTrigger < kTriggerThreshold)
            m_TriggerLatch[0] = false;
        if (pad.rightTrigger < kTriggerThreshold)
            m_TriggerLatch[1] = false;
        // The added quarter puts even the lightest accepted pull, 65, at about 16500, well past
        // the dead zone, and full speed is reached from 192. The right trigger wins when both are
        // held.
        if (!m_TriggerLatch[1] && pad.rightTrigger > kTriggerThreshold)
            z = int32_t(std::min(float(pad.rightTrigger) / 255.0f + 0.25f, 1.0f) * 32767.0f);
        else if (!m_TriggerLatch[0] && pad.leftTrigger > kTriggerThreshold)
            z = int32_t(std::min(float(pad.leftTrigger) / 255.0f + 0.25f, 1.0f) * -32767.0f);
    }
    // Zoom: stick up or the right trigger zooms in.
    const Floor& f = m_Floors[floor];
    const int32_t az = std::abs(z);
    // The 0.1 of slack lets a size resting exactly on a limit move away from it again.
    if (az > kStickDeadZone - 1 && viewSize > f.CloseViewSize - 0.1f && viewSize < f.GetFullViewSize() + 0.1f)
    {
        const float v = viewSize / 800.0f;
        // The speed grows with the square of the view size but never falls below 0.4: the factor
        // is 1 at 800, 4 at 1600 and 0.4 at 400, where the square would be 0.25. Taking off the
        // dead zone makes the movement start from zero instead of jumping.
        viewSize += (z > 0 ? -1.0f : 1.0f) * (float(az - kStickDeadZone) / 24079.0f) * dt * 700.0f *
                    std::max(v * v, 0.4f);
    }
    // The pad's up and down buttons step through the floors, wrapping at both ends.
    if ((pad.released & PadState::BUTTON_UP) != 0)
        floor = floor > 0 ? floor - 1 : m_NumFloors - 1;
    else if ((pad.released & PadState::BUTTON_DOWN) != 0)
        floor = floor + 1 < m_NumFloors ? floor + 1 : 0;
    return floor;
}

// Begins a zoom that StepZoom carries out over the following calls, replacing one still running. A
// null target changes only the size and leaves the centre alone.
void LevelMap::StartZoom(float from, float to, const Vector3& centre, const Vector3* target)
{
    m_Zooming = true;
    m_ZoomProgress = 0.0f;
    m_ZoomFrom = from;
    m_ZoomTo = to;
    m_ZoomMovesCentre = target != nullptr;
    m_ZoomCentreFrom = centre;
    m_ZoomCentreTo = target != nullptr ? *target : centre;
}

void LevelMap::StepZoom(float dt, float& viewSize, Vector3& viewCentre)
{
    if (!m_Zooming)
        return;
    // The zoom is complete once dt has added up to a third. From 500 to 300, a step of 0.1 gives
    // progress 0.3 and size 440. The cap at 1 keeps a long frame from overshooting.
    m_ZoomProgress = std::min(m_ZoomProgress + 3.0f * dt, 1.0f);
    const float t = m_ZoomProgress;
    viewSize = m_ZoomFrom + (m_ZoomTo - m_ZoomFrom) * t;
    if (m_ZoomMovesCentre)
    {
        viewCentre.x = m_ZoomCentreFrom.x + (m_ZoomCentreTo.x - m_ZoomCentreFrom.x) * t;
        viewCentre.z = m_ZoomCentreFrom.z + (m_ZoomCentreTo.z - m_ZoomCentreFrom.z) * t;
    }
    if (t >= 1.0f)
        m_Zooming = false;
}

// Called once per frame, as presses and releases are found by comparing with the state stored by
// the last call. click is read on entry as the HUD's click and rewritten as the answer.
int32_t LevelMap::HandleMouse(const MouseState& mouse, const float rect[4], float dt, float& viewSize,
                              Vector3& viewCentre, int32_t floor, bool reset, float iconWidth,
                              float iconHeight, bool& dragging, bool& click)
{
    // The HUD's click is handed back only for a click that lands; Escape closes the screen.
    const bool incomingClick = click;
    click = false;
    if (mouse.lastKey == kKeyEscape)
    {
        m_CloseRequested = true;
        dragging = m_Dragging;
        return floor;
    }
    // The screen's first frame forgets every button and drag.
    if (reset)
    {
        m_PressArmed = m_Dragging = m_RightArmed = m_MiddleHeld = false;
        m_PrevLeft = m_PrevRight = false;
        m_Zooming = false;
        m_AnchorX = m_PrevX = mouse.x;
        m_AnchorY = m_PrevY = mouse.y;
    }
    if (floor != m_ShownFloor)
        m_Zooming = false;
    // m_ShownFloor keeps the floor as it was on entry. The wheel may change floor further down,
    // but the waypoint is still placed on the floor the user was looking at.
    m_ShownFloor = floor;
    if (floor < 0 || floor >= m_NumFloors)
    {
        dragging = false;
        return floor;
    }
    const Floor& f = m_Floors[floor];
    const float fullSize = f.GetFullViewSize();
    // Strictly inside the view rectangle.
    const bool inside = float(mouse.x) > rect[0] && float(mouse.x) < rect[2] && float(mouse.y) > rect[1] &&
                        float(mouse.y) < rect[3];
    m_Camera.UpdateProjection();
    const Matrix4& proj = m_Camera.GetProjection();
    // Dragging the floor under the cursor.
    if (mouse.left && m_PressArmed)
    {
        // A movement of up to 2 pixels on either axis still counts as a click; from 3 on it is a
        // drag until the button is let go.
        if (!m_Dragging && (std::abs(mouse.x - m_AnchorX) > 2 || std::abs(mouse.y - m_AnchorY) >= 3))
            m_Dragging = true;
        if (m_Dragging)
        {
            const int32_t dx = mouse.x - m_PrevX, dy = mouse.y - m_PrevY;
            if ((dx != 0 || dy != 0) && proj.m[0][0] != 0.0f && proj.m[1][1] != 0.0f)
            {
                // The centre moves against the cursor so that the ground stays under it: 80 pixels
                // in a rect 800 wide are 0.2, which at a scale of 0.01 is 20 units. The running
                // zoom is stopped, or StepZoom would overwrite the dragged centre.
                viewCentre.x -= float(dx) / (rect[2] - rect[0]) * 2.0f / proj.m[0][0];
                viewCentre.z += float(dy) / (rect[3] - rect[1]) * 2.0f / proj.m[1][1];
                m_Zooming = false;
            }
            m_AnchorX = mouse.x;
            m_AnchorY = mouse.y;
        }
    }
    // A release without a drag: the HUD's click, or a zoom in towards the point.
    if (!mouse.left && m_PressArmed)
    {
        if (!m_Dragging && inside)
        {
            if (incomingClick)
                click = true;
            else if (viewSize > f.CloseViewSize)
            {
                Vector3 point;
                const bool onGround = ScreenToWorld(mouse.x, mouse.y, m_Camera, rect, point);
                // Each click shrinks the view to six tenths, 500 to 300, stopping at the floor's
                // closest size. If the point can't be found, the zoom keeps the centre.
                StartZoom(viewSize, std::max(f.CloseViewSize, 0.6f * viewSize), viewCentre,
                          onGround ? &point : nullptr);
            }
        }
        m_PressArmed = false;
        m_Dragging = false;
    }
    // The wheel changes floors; presses arm the drag and the zoom out.
    if (inside)
    {
        if (mouse.wheel < 0)
            floor = floor > 0 ? floor - 1 : m_NumFloors - 1;
        else if (mouse.wheel > 0)
            floor = floor + 1 < m_NumFloors ? floor + 1 : 0;
        // Only a fresh press inside the rectangle arms anything, so a button pressed elsewhere and
        // moved onto the map neither drags nor clicks.
        if (mouse.left && !m_PrevLeft)
        {
            m_PressArmed = true;
            m_AnchorX = mouse.x;
            m_AnchorY = mouse.y;
        }
        if (mouse.right && !m_PrevRight)
            m_RightArmed = true;
    }
    if (!mouse.right && m_RightArmed)
    {
        m_RightArmed = false;
        if (viewSize < fullSize)
            StartZoom(viewSize, std::min(fullSize, 1.7f * viewSize), viewCentre, nullptr);
    }
    // Runs after the clicks are handled, so a zoom started above makes its first step in the same
    // frame.
    StepZoom(dt, viewSize, viewCentre);
    dragging = m_Dragging;
    // The waypoint: placed at the cursor, or taken away when the cursor is on it.
    const bool middleReleased = m_MiddleHeld && !mouse.middle;
    m_MiddleHeld = mouse.middle;
    // The test against zero keeps an actionKey of 0 from matching a frame without a key.
    const bool keyed = mouse.lastKey != 0 && (mouse.lastKey == kKeyEnter || mouse.lastKey == kKeySpace ||
                                              mouse.lastKey == mouse.actionKey);
    Vector3 ground;
    if ((middleReleased || keyed) && iconWidth > 0.0f &&
        ScreenToWorld(mouse.x, mouse.y, m_Camera, rect, ground))
    {
        bool remove = false;
        if (m_TargetFloor == m_ShownFloor)
        {
            float minX = ground.x, maxX = ground.x, minZ = ground.z, maxZ = ground.z;
            const int32_t hw = int32_t(iconWidth * 0.5f), hh = int32_t(iconHeight * 0.5f);
            const int32_t corners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
            for (const auto& c : corners)
            {
                // p starts at the cursor's own ground point, so a corner that falls outside the
                // rectangle, where ScreenToWorld fails, simply doesn't widen the box.
                Vector3 p = ground;
                ScreenToWorld(mouse.x + c[0], mouse.y + c[1], m_Camera, rect, p);
                minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
                minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
            }
            // The box is the icon's size laid round the cursor in world units, so the waypoint is
            // removed when its centre is within half an icon of the cursor on both axes.
            remove = m_TargetPos.x >= minX && m_TargetPos.x <= maxX && m_TargetPos.z >= minZ &&
                     m_TargetPos.z <= maxZ;
        }
        if (remove)
            m_TargetFloor = -1;
        else
        {
            // There is a single waypoint, so placing one replaces the last; a floor of -1 means
            // none, and DrawMarks then skips it.
            m_TargetFloor = m_ShownFloor;
            m_TargetPos = ground;
        }
    }
    // Stored last, because the drag and press tests above need the previous frame's values.
    m_PrevX = mouse.x;
    m_PrevY = mouse.y;
    m_PrevLeft = mouse.left;
    m_PrevRight = mouse.right;
    return floor;
}

// Reading the request clears it, so each Escape is reported once.
bool LevelMap::TakeCloseRequest()
{
    const bool requested = m_CloseRequested;
    m_CloseRequested = false;
    return requested;
}

} // namespace Vesk::kavrel
