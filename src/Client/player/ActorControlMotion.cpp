// The control-free rules of the player's locomotion, camera and readers (see the header).
#include "Client/player/ActorControlMotion.h"

#include "Client/app/GameConfig.h"
#include "Core/Types.h"
#include "Input/InputControl.h"
#include "World/ITraceCollision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Vesk::kavrel::motion
{

namespace
{

// Names are stored from slot 0 but addressed by index 1 to 43. The order matters: ChooseTurn and
// StopAnimIndex reach a row by adding offsets, relying on left coming just before right and on the
// "Bat" and "Knife" rows lying a fixed distance after the plain ones.
const char* const kLocomotionNames[kNumLocomotionAnims] = {
    "Stand_Walk_L_Turn180",
    "Stand_Walk_R_Turn180",
    "Stand_Walk_L_Turn90",
    "Stand_Walk_R_Turn90",
    "Stand_Bat_Walk_L_Turn180",
    "Stand_Bat_Walk_R_Turn180",
    "Stand_Bat_Walk_L_Turn90",
    "Stand_Bat_Walk_R_Turn90",
    "Stand_Run_L_Stop",
    "Stand_Run_R_Stop",
    "Stand_Bat_Run_L_Stop",
    "Stand_Bat_Run_R_Stop",
    "Stand_Idle_L_Turn180_Run",
    "Stand_Idle_R_Turn180_Run",
    "Stand_Run_L_Turn180",
    "Stand_Run_R_Turn180",
    "Stand_Bat_Idle_L_Turn180_Run",
    "Stand_Bat_Idle_R_Turn180_Run",
    "Stand_Bat_Run_L_Turn180",
    "Stand_Bat_Run_R_Turn180",
    "Crouch_Walk_L_Turn180",
    "Crouch_Walk_R_Turn180",
    "Crouch_Run_L_Turn180",
    "Crouch_Run_R_Turn180",
    "Crouch_Knife_Walk_L_Turn180",
    "Crouch_Knife_Walk_R_Turn180",
    "Crouch_Knife_Run_L_Turn180",
    "Crouch_Knife_Run_R_Turn180",
    "Fall_Idle",
    "Fall_Down",
    "Stand_Climb",
    "Stand_Climb_Over",
    "Ladder_Bottom",
    "Ladder_Top",
    "Ladder_Loop",
    "Ladder_Slide",
    "Ladder_FromTop",
    "Ladder_Top_L",
    "Hang_GetUp",
    "Hang_Left",
    "Hang_Right",
    "Hang_Up_Full",
    "Hang_Idle",
};

// Rows 1 to 4 are the plain upright walk turns, 9 and 10 the plain run stops; the "Bat" rows keep
// one name for everyone.
bool HasFemaleVariant(int32_t index) { return (index >= 1 && index <= 4) || index == 9 || index == 10; }

bool Inside(float v, float lo, float hi) { return v >= lo && v <= hi; }

} // namespace

const char* LocomotionAnimName(int32_t index)
{
    if (index < 1 || index > kNumLocomotionAnims)
        return nullptr;
    return kLocomotionNames[index - 1];
}

bool BuildLocomotionAnimName(int32_t index, bool female, char* out, size_t size)
{
    const char* name = LocomotionAnimName(index);
    if (name == nullptr || out == nullptr || size == 0)
        return false;
    // snprintf returns the length it wanted to write, so a name that does not fit yields false
    // although out then holds a cut, terminated text. Index 3 for a female gives
    // "Stand_Walk_L_Turn90_Female".
    const int n = std::snprintf(out, size, "%s%s", name, female && HasFemaleVariant(index) ? "_Female" : "");
    return n > 0 && static_cast<size_t>(n) < size;
}

void NormalizeYawPair(float& a, float& b)
{
    // One correction each way is enough only for yaws within three pi of zero; larger values stay
    // out of range.
    for (float* v : {&a, &b})
    {
        if (*v > kPi)
            *v -= kTwoPi;
        else if (*v < -kPi)
            *v += kTwoPi;
        if (*v < 0.0f)
            *v += kTwoPi;
    }
    // When the gap exceeds half a turn, the smaller yaw is raised by a full turn, so it may end
    // above two pi. With a at 350 degrees and b at 10, b becomes 370 and a - b is -20.
    if (std::fabs(b - a) > kPi)
    {
        if (a > kPi && b < kPi)
            b += kTwoPi;
        else if (a < kPi && b > kPi)
            a += kTwoPi;
    }
}

float MoveTowards(float value, float target, float step)
{
    if (value < target)
        return std::min(target, value + step);
    if (value > target)
        return std::max(target, value - step);
    return value;
}

float TurnChoice::RephaseFrames() const
{
    // Crouched turns and run reversals put the walk loop back in phase once the turn is far enough.
    if (Kind == 0)
        return -1.0f;
    // The knife rows carry Scale 0.5, so they rephase after 14.5 frames instead of 29.
    if (Index >= 21 && Index <= 28)
        return 29.0f * Scale;
    if (Reversal)
        return 35.0f * Scale;
    return -1.0f;
}

// Picks the row by adding offsets to Kind. Crouched, running and KnifeLike with a left half turn
// gives 1 + 22 + 4 = 27, "Crouch_Knife_Run_L_Turn180". RephaseFrame is set only for crouched
// turns, so a run reversal rephases to frame 0.
TurnChoice ChooseTurn(const TurnSituation& s)
{
    TurnChoice c;
    float a = s.Yaw, b = s.WantedYaw;
    NormalizeYawPair(a, b);
    // Positive means the wanted yaw is smaller than the character's, which selects the left-hand
    // rows.
    const float w = a - b;
    const float degrees = std::fabs(w) * kDegrees;
    c.Angle = w;
    c.Degrees = degrees;
    // Splits quarter turns from half turns, at 130 degrees when running and 110 otherwise.
    const bool small = s.Running ? degrees < 130.0f : degrees < 110.0f;
    // Quarter turns exist only for the upright walk, so small turns are refused when crouched or
    // running. The early return leaves Kind at 0, but Angle and Degrees are already filled in for
    // the caller.
    if (s.WeaponForbids || (s.Crouched && small) || s.CarryingBody || s.WallSnap || s.PickupForbids ||
        degrees < 70.0f || (s.Running && small))
        return c;
    c.Kind = small ? (w >= 0.0f ? 3 : 4) : (w >= 0.0f ? 1 : 2);
    float scale = 1.0f;
    int32_t index = c.Kind;
    if (s.Crouched)
    {
        // Kind can only be 1 or 2 here, which gives rows 21 to 24; the knife offset then moves
        // them to 25 to 28.
        index += s.Running ? 22 : 20;
        if (s.KnifeLike)
        {
            index += 4;
            scale = 0.5f;
        }
        c.Rate = s.Running ? 34.812f : 23.22f;
        c.StartFrames = (s.Running ? 10.0f : 20.0f) * scale;
        c.RephaseFrame = s.Running ? 16.0f : 28.0f;
    }
    else
    {
        if (s.PickupItem)
        {
            // Moves to the "Bat" rows: walk turns 1 to 4 become 5 to 8, and run rows 13 to 16
            // become 17 to 20 once the run offset is added.
            index += 4;
            scale = 0.5f;
        }
        // Assigned rather than multiplied, so a female walking with a picked-up item still gets
        // 0.5, not 0.25.
        if (!s.Running && s.Female)
            scale = 0.5f;
        if (s.Running)
        {
            c.Reversal = s.RunEndedRecently;
            // A reversal uses the run-to-run turns 15 and 16; otherwise the idle-to-run turns 13
            // and 14 are used.
            index += c.Reversal ? 14 : 12;
            c.Rate = 36.0f;
            c.StartFrames = (c.Reversal ? 23.0f : 12.0f) * scale;
        }
        else if (c.Kind <= 2)
        {
            c.Rate = 36.0f;
            c.StartFrames = 8.0f * scale;
        }
        else
        {
            c.Rate = 324.0f / 7.0f;
            c.StartFrames = 0.0f;
        }
    }
    c.Index = index;
    c.Scale = scale;
    return c;
}

// Sixth-degree polynomial that turns fast at first and eases out: about 123 degrees are done at
// frame 9, halfway through the frames. The coefficients belong together, so changing one moves the
// end point.
float TurnCurveDegrees(float p)
{
    return 13.74992462f * p + 0.01778808646f * p * p + 0.00517474652f * p * p * p -
           0.0001838594729f * p * p * p * p - 0.0001256680277f * p * p * p * p * p +
           4.507732599e-6f * p * p * p * p * p * p;
}

// The curve creeps slightly over 180 after frame 18, and the clamp keeps the remainder from going
// negative and turning too far. Being a fraction, it can scale a turn of any size.
float TurnCurveRemain(float frames) { return std::max(0.0f, 1.0f - TurnCurveDegrees(frames) / 180.0f); }

// With frames 0 to 40 and a loop from 10 to 30, frame 8 gives 0.2 of the whole and frame 20 gives
// 0.5 of the loop. The two scales differ, so the phase means little without inLoop. It is not
// clamped: a frame past the end gives more than 1.
float CyclePhase(float t, float startFrame, float endFrame, float loopStart, float loopEnd, bool* inLoop)
{
    const bool loop = t >= loopStart && loopEnd > loopStart;
    if (inLoop != nullptr)
        *inLoop = loop;
    if (loop)
        return (t - loopStart) / (loopEnd - loopStart);
    if (endFrame <= startFrame)
        return 0.0f;
    return (t - startFrame) / (endFrame - startFrame);
}

// Phases between the windows return None, meaning no stop may begin there. The windows depend on
// inLoop because CyclePhase measures the phase over a different span in each case.
StopSide StopWindow(bool running, bool inLoop, float e)
{
    if (running)
    {
        if (inLoop)
        {
            if (Inside(e, 0.0f, 0.2f))
                return StopSide::A;
            if (Inside(e, 0.5f, 0.7f))
                return StopSide::B;
            return StopSide::None;
        }
        if (Inside(e, 0.095f, 0.1905f) || Inside(e, 0.53f, 0.65f))
            return StopSide::A;
        if (Inside(e, 0.32f, 0.447f) || Inside(e, 0.76f, 0.88f))
            return StopSide::B;
        return StopSide::None;
    }
    // Walk cycles only ever report side A.
    if (inLoop)
        return Inside(e, 0.138f, 0.33f) || Inside(e, 0.63f, 0.8f) ? StopSide::A : StopSide::None;
    return Inside(e, 0.35f, 0.46f) || Inside(e, 0.73f, 0.86f) ? StopSide::A : StopSide::None;
}

bool IsPlainCycleName(const char* name, bool pickupItem)
{
    if (name == nullptr)
        return false;
    if (pickupItem)
        return std::strcmp(name, "Stand_Bat_Run") == 0 || std::strcmp(name, "Stand_Bat_Walk") == 0;
    return std::strcmp(name, "Stand_Run") == 0 || std::strcmp(name, "Stand_Walk") == 0 ||
           std::strcmp(name, "Stand_Walk_Female") == 0;
}

int32_t StopAnimIndex(StopSide side, bool plainCycle, bool pickupItem)
{
    if (side == StopSide::None)
        return 0;
    // The plain cycles lead with the other foot at the same phase.
    const bool right = plainCycle ? side == StopSide::A : side == StopSide::B;
    // Side A of a plain cycle with a picked-up item gives 10 + 2 = 12, "Stand_Bat_Run_R_Stop". The
    // 0 for None lies outside the name table.
    return (right ? 10 : 9) + (pickupItem ? 2 : 0);
}

// ---- the camera ----

float ClampCameraPitch(float pitch, bool ladder)
{
    return std::clamp(pitch, kPitchMin, ladder ? kPitchMaxLadder : kPitchMax);
}

float WrapAngle(float a)
{
    if (a > kPi)
        return a - kTwoPi;
    if (a < -kPi)
        return a + kTwoPi;
    return a;
}

// Outside rooms a standing player keeps the current value, and the zoom is ignored.
float StepCameraFov(float fov, bool inRoom, bool moving, bool zooming, float zoom, float dt)
{
    if (!inRoom)
        return moving ? MoveTowards(fov, kFovOutside, kFovRate * dt) : fov;
    if (moving)
        fov = MoveTowards(fov, kFovRoom, kFovRate * dt);
    // Runs after the movement step and replaces its result: zoom 0 gives 50 degrees, 0.5 gives
    // 47.5 and 1 gives 45. The condition leaves the value alone once the zoom is nearly full and
    // the view is already at 45 degrees or narrower.
    if (zooming && (fov > kFovOutside || zoom < 0.99f))
        fov = (1.0f - zoom) * kFovRoom + zoom * kFovOutside;
    return fov;
}

float StepAimZoom(float zoom, bool zoomIn, float dt)
{
    return zoomIn ? std::min(1.0f, zoom + 3.0f * dt) : std::max(0.0f, zoom - 3.0f * dt);
}

// Full zoom leaves a quarter of the power. The base depends on the direction, so reversing the
// zoom makes a small jump, for instance from 0.0375 to 0.0425 at full zoom.
float RimLightPower(float zoom, bool zoomIn) { return (1.0f - 0.75f * zoom) * (zoomIn ? 0.15f : 0.17f); }

// Crouching takes precedence over cover, and cover ignores both the zoom and OwnRate. Aiming
// lowers the target from 18 to 15.5 at full zoom, whether crouched or standing.
HeightTarget CameraHeightTarget(const HeightSituation& s)
{
    HeightTarget h;
    if (s.Crouched)
    {
        h.Target = s.Zooming ? 18.0f - 2.5f * s.Zoom : 16.0f;
        h.Rate = s.OwnRate ? s.OwnRateValue : 5.0f;
    }
    else if (s.InCover)
    {
        h.Target = s.WallCrouch ? (s.AimedWeapon ? 4.0f : 8.0f) : 15.0f;
        h.Rate = s.AimedWeapon ? 35.0f : 15.0f;
    }
    else
    {
        h.Target = s.Zooming ? 18.0f - 2.5f * s.Zoom : 18.0f;
        h.Rate = s.OwnRate ? s.OwnRateValue : (s.WallCrouch ? 20.0f : 10.0f);
    }
    // Comes last so that it overrides every rate chosen above, including OwnRate.
    if (s.StanceChange && s.Zooming)
        h.Rate = 13.5f;
    return h;
}

// Yaw 0 points along +z and positive pitch raises the camera. The direction has unit length, so
// the offset is exactly distance long.
Vector3 OrbitOffset(float yaw, float pitch, float distance)
{
    return Vector3(std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)) * distance;
}

float PlainCameraDistance(float coverViewBlend, float weaponViewBlend)
{
    const float cover = std::clamp(coverViewBlend / 0.3f, 0.0f, 1.0f);
    float d = 30.0f + (24.0f - 30.0f) * cover;
    // Blends from the cover result, so a full weapon view gives 27 whatever the cover blend. Full
    // cover with half a weapon view gives 24 + 1.5 = 25.5.
    d += (27.0f - d) * std::clamp(weaponViewBlend, 0.0f, 1.0f);
    return d;
}

// Both branches meet at 9.5 for a pitch of 10 degrees, so the distance does not jump there. At
// full zoom and scale 1, a pitch of -40 degrees gives distance 15 and Up 3. Zoom 0 gives the plain
// 30 with no shift.
AimDistance AimCameraDistance(float pitch, float zoom, float zoomDistanceScale)
{
    AimDistance r;
    const float ten = 10.0f * kRadians;
    float nearDistance;
    if (pitch > ten)
    {
        const float d = (pitch - ten) / (65.0f * kRadians);
        r.Back = 3.0f * d * zoom;
        nearDistance = 9.5f - 4.5f * d;
    }
    else
    {
        const float u = (ten - pitch) / (50.0f * kRadians);
        r.Up = 3.0f * u * zoom;
        nearDistance = 9.5f + 5.5f * u;
    }
    r.Distance = (nearDistance - 30.0f) * zoom * zoomDistanceScale + 30.0f;
    return r;
}

float LowPitchFov(float fov, float pitch, float zoom)
{
    const float ten = 10.0f * kRadians;
    // The widening grows from nothing at -10 degrees to 2.5 degrees at -30 and fades as the zoom
    // rises.
    if (zoom < 0.99f && pitch < -ten)
        fov += (1.0f - zoom) * std::min(1.0f, (-pitch - ten) / (20.0f * kRadians)) * 2.5f * kRadians;
    return fov;
}

float FovCorrectedDistance(float distance, float fov, float zoom)
{
    // Each 2.5 degrees above 45 brings the camera 4 units closer, which offsets the smaller image
    // of a wider view. At full zoom nothing is corrected.
    return distance - (fov - kFovOutside) * 4.0f / (2.5f * kRadians) * (1.0f - zoom);
}

CameraPlacement PlaceCamera(ITraceCollision& trace, const Vector3& basePoint, const Vector3& plainPivot,
                            const Vector3& lookAt, const Vector3& wanted, bool zoomed)
{
    CameraPlacement p;
    Vector3 end = wanted;
    // A trace counts only if it succeeds and ends more than about 0.32 units from its start; a
    // shorter one would leave the camera practically on the base point.
    if (trace.CheckSphere(kCameraSphere, basePoint, wanted, &end, kCameraTraceMask, nullptr, nullptr) &&
        (end - basePoint).GetSquaredLength() > 0.1f)
    {
        p.Position = end;
        return p;
    }
    const Vector3 apart = basePoint - plainPivot;
    // When base point and pivot coincide, the second trace would only repeat the first.
    if (!zoomed && (std::fabs(apart.x) > 0.01f || std::fabs(apart.y) > 0.01f || std::fabs(apart.z) > 0.01f))
    {
        p.TracedFromPivot = true;
        // The first trace may have moved end, so it is set again.
        end = wanted;
        if (trace.CheckSphere(kCameraSphere, plainPivot, wanted, &end, kCameraTraceMask, nullptr, nullptr) &&
            (end - plainPivot).GetSquaredLength() > 0.1f)
        {
            p.Position = end;
            return p;
        }
    }
    Vector3 towards = wanted - lookAt;
    const float length = towards.GetLength();
    // The length check avoids dividing by zero when wanted and lookAt coincide. The actor is
    // hidden because the camera now sits right by the look-at point.
    p.Position = length > 1e-6f ? lookAt + towards * (0.5f / length) : lookAt;
    p.ShowActor = false;
    return p;
}

// ---- the readers ----

uint32_t KeyboardMoveMask(bool forward, bool back, bool left, bool right)
{
    // Forward wins over back, while left and right can both be set. No key gives 0, not kMoveIdle.
    uint32_t mask = forward ? kMoveForward : (back ? kMoveBack : 0u);
    if (left)
        mask += kMoveLeft;
    if (right)
        mask += kMoveRight;
    return mask;
}

float KeyboardMoveAngle(float current, bool forward, bool back, bool left, bool right)
{
    const bool sideOnly = !forward && !back;
    if (sideOnly && left && !right)
        return -kPi / 2.0f;
    if (sideOnly && right && !left)
        return kPi / 2.0f;
    float angle = current;
    if (back)
        angle = kPi;
    else if (forward)
        angle = 0.0f;
    // The sign flips when walking back: back and left give 180 + 45 = 225 degrees, the same
    // direction as -135. Results can therefore exceed pi. With left and right both held, the two
    // steps cancel.
    if (left)
        angle += forward ? -kPi / 4.0f : kPi / 4.0f;
    if (right)
        angle += forward ? kPi / 4.0f : -kPi / 4.0f;
    return angle;
}

float StickAngle(int32_t x, int32_t y)
{
    // The arguments are x then y, so 0 is straight ahead and angles grow clockwise.
    float a = std::atan2(static_cast<float>(x), static_cast<float>(y));
    if (a < 0.0f)
        a += kTwoPi;
    return a;
}

int32_t StickSector(int32_t x, int32_t y)
{
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // Compared as floats because the squares of two full deflections would overflow a 32-bit int.
    if (fx * fx + fy * fy <= static_cast<float>(kStickDeadZone) * static_cast<float>(kStickDeadZone))
        return -1;
    // Adding half a sector centres sector 0 on straight ahead: 350 degrees becomes 372.5, wraps to
    // 12.5 and falls in sector 0.
    const float a = std::fmod(StickAngle(x, y) + kPi / 8.0f, kTwoPi);
    return std::clamp(static_cast<int32_t>(std::floor(a / (kPi / 4.0f))), 0, 7);
}

uint32_t StickSectorMask(int32_t sector)
{
    // Clockwise from ahead, built from the move bits: 18 is forward plus right, 12 is back plus
    // left. The dead zone's -1 gives kMoveIdle.
    static constexpr uint32_t kMasks[8] = {2, 18, 16, 20, 4, 12, 8, 10};
    return sector >= 0 && sector < 8 ? kMasks[sector] : kMoveIdle;
}

float StickLook(int32_t v)
{
    const float f = static_cast<float>(v);
    // Multiplying by the absolute value keeps the sign: 16384 gives 0.25 and -32768 gives -1.
    return f * std::fabs(f) / (32768.0f * 32768.0f);
}

// ---- the action bindings ----

const ActionBinding kActionBindings[kNumActionBindings] = {
    {1, MakeFourCC('K', 'C', 'R', 'H')},  {3, MakeFourCC('K', 'P', 'I', 'S')},  {4, MakeFourCC('K', 'M', 'G', 'N')},
    {5, MakeFourCC('K', 'K', 'N', 'F')},  {6, MakeFourCC('K', 'C', 'H', 'R')},  {7, MakeFourCC('K', 'F', 'I', 'B')},
    {22, MakeFourCC('K', 'A', 'T', 'T')}, {2, MakeFourCC('K', 'W', 'E', 'P')},  {10, MakeFourCC('K', 'R', 'L', 'D')},
    {15, MakeFourCC('K', 'S', 'P', 'Y')}, {8, MakeFourCC('K', 'F', 'I', 'R')},  {9, MakeFourCC('K', 'S', 'F', 'R')},
    {18, MakeFourCC('K', 'D', 'R', 'P')}, {20, MakeFourCC('K', 'W', 'S', 'L')}, {21, MakeFourCC('K', 'P', 'L', 'R')},
    {23, MakeFourCC('K', 'T', 'S', 'K')},
};

uint16_t ConfigKeyCode(const Config& config, uint32_t id)
{
    for (int32_t i = 0; i < config.GetNumKeys(); ++i)
    {
        const Config::KeyMapEntry& entry = config.GetKeyEntry(i);
        // An entry with a null key does not end the search; a later entry with the same id can
        // still match.
        if (entry.id == id && entry.key != nullptr)
            return *entry.key;
    }
    return 0;
}

// An id missing from the settings is still bound, with key code 0.
void AddActionBindings(InputControl& control, const Config& config, void* userData)
{
    for (const ActionBinding& b : kActionBindings)
        control.AddBinding(b.Code, ConfigKeyCode(config, b.Key), 0, kBindingFlags, userData);
}

int32_t RefreshActionBindings(InputControl& control, const Config& config, void* userData)
{
    int32_t made = 0;
    for (const ActionBinding& b : kActionBindings)
    {
        const uint16_t key = ConfigKeyCode(config, b.Key);
        const int32_t at = control.FindBinding(b.Code);
        if (at < 0)
        {
            // Something took the binding away (a console unbind, a control edited by hand): the
            // settings still say which key it is, so it comes back rather than the key going dead.
            control.AddBinding(b.Code, key, 0, kBindingFlags, userData);
            ++made;
            continue;
        }
        // Only k1 is rewritten; the rest of the existing binding is kept.
        control.m_Controls[at].k1 = key;
    }
    return made;
}

} // namespace Vesk::kavrel::motion
