// The rules of the player's control that need no control: the locomotion animation names and
// the choice of turn and stop animations, the turn's rotation curve, the camera's orbit,
// limits, height, field of view and distance, the camera's sphere-traced placement, the move
// masks of the keyboard and the pad, and the action bindings of the shared input control.
// ActorControl applies them to its character each frame; tests drive them directly.
#pragma once

#include "Math/Vector3.h"

#include <cstddef>
#include <cstdint>

namespace Vesk
{
class ITraceCollision;
class InputControl;
} // namespace Vesk

namespace Vesk::kavrel
{
class Config;
} // namespace Vesk::kavrel

namespace Vesk::kavrel::motion
{

inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kDegrees = 57.2957763671875f; // radians to degrees
inline constexpr float kRadians = 0.017453292f;      // degrees to radians

// ---- locomotion animations ----
inline constexpr int32_t kNumLocomotionAnims = 43;
inline constexpr uint16_t kAnimNotLooked = 0xFFFF;
inline constexpr uint16_t kAnimMissing = 0xFFFE;
inline constexpr size_t kAnimNameSize = 48;

// The table's name of index 1..43, null outside.
const char* LocomotionAnimName(int32_t index);
// The name looked up for the index: female characters look up "_Female" variants of the
// upright walk turns and the run stops. False for an index outside the table.
bool BuildLocomotionAnimName(int32_t index, bool female, char* out, size_t size);

// Brings both yaws into [0, 2 pi) so that their difference is the shorter way round.
void NormalizeYawPair(float& a, float& b);
// Moves the value towards the target by at most step (step >= 0), never past it.
float MoveTowards(float value, float target, float step);

// What decides the turn played when a walk starts from standing.
struct TurnSituation
{
    float Yaw = 0.0f;       // the character's
    float WantedYaw = 0.0f; // camera yaw plus move angle
    bool Running = false;
    bool Crouched = false;
    bool WeaponForbids = false; // a weapon in the hands other than a knife, wire, chloroform or bat
    bool CarryingBody = false;
    bool WallSnap = false;
    bool PickupForbids = false; // a picked-up equipment whose template lacks flag 0x200
    bool KnifeLike = false;     // crouched: a knife, wire or bat, or no weapon and a picked-up item
    bool PickupItem = false;    // a picked-up item in the hands (the "Bat" rows)
    bool Female = false;
    bool RunEndedRecently = false; // the last run ended less than 0.5 s ago
};

struct TurnChoice
{
    int32_t Kind = 0; // 0 none, 1/2 half turn left/right, 3/4 quarter turn left/right
    int32_t Index = 0;
    float Rate = 0.0f;         // curve frames a second
    float StartFrames = 0.0f;  // the walk starts after these frames of the animation
    float RephaseFrame = 0.0f; // the walk loop's frame after the rephase delay
    float Scale = 1.0f;
    float Angle = 0.0f;   // signed: character yaw minus wanted yaw (normalised)
    float Degrees = 0.0f; // its size
    bool Reversal = false;
    float RephaseFrames() const; // frames until the walk loop is rephased; < 0 none
};
TurnChoice ChooseTurn(const TurnSituation& s);

// The turned part of a turn in degrees after p curve frames (180 at 18), and the fraction left.
float TurnCurveDegrees(float frames);
float TurnCurveRemain(float frames);
inline constexpr float kTurnFrames = 18.5f;

// Stops: where in the walk or run cycle a stop may begin, and with which foot.
enum class StopSide : int32_t
{
    None = 0,
    A = 1,
    B = 2,
};
// The cycle's phase 0..1 at frame t: in the loop once t reaches its start, else over the whole.
float CyclePhase(float t, float startFrame, float endFrame, float loopStart, float loopEnd, bool* inLoop);
StopSide StopWindow(bool running, bool inLoop, float phase);
// Whether the cycle's name is one of the plain cycles (exact case).
bool IsPlainCycleName(const char* name, bool pickupItem);
// The stop animation's index (9..12) for the side.
int32_t StopAnimIndex(StopSide side, bool plainCycle, bool pickupItem);

// ---- the camera ----
inline constexpr int32_t kCameraTraceMask = 20483;
inline constexpr float kCameraSphere = 0.8f;
inline constexpr float kPitchMin = -0.6981317f;
inline constexpr float kPitchMax = 0.9599311f;
inline constexpr float kPitchMaxLadder = 1.134464f;
inline constexpr float kFovOutside = 45.0f * kRadians;
inline constexpr float kFovRoom = 50.0f * kRadians;
inline constexpr float kFovRate = 3.5f * kRadians;

float ClampCameraPitch(float pitch, bool ladder);
// Wraps an angle once into [-pi, pi].
float WrapAngle(float a);
// One frame of the field of view: outside rooms it narrows towards 45 degrees while moving,
// in rooms it widens towards 50 and follows the aim zoom.
float StepCameraFov(float fov, bool inRoom, bool moving, bool zooming, float zoom, float dt);
// The aim zoom's step (a third of a second either way) and the rim light it gives.
float StepAimZoom(float zoom, bool zoomIn, float dt);
float RimLightPower(float zoom, bool zoomIn);
// Writes the renderer's "RimLightPower" once its index is known (ActorControl::s_RimLightParam). A
// missing parameter table, or an index the table no longer holds (looked up in an earlier
// renderer's table), leaves the value unwritten; that is reported once, not every frame.
void WriteRimLight(float value);

struct HeightSituation
{
    bool Crouched = false;
    bool InCover = false;
    bool WallCrouch = false;
    bool AimedWeapon = false;
    bool Zooming = false;
    float Zoom = 0.0f;
    bool OwnRate = false; // F2_CAMHEIGHTRATE
    float OwnRateValue = 0.0f;
    bool StanceChange = false;
};
struct HeightTarget
{
    float Target = 18.0f;
    float Rate = 10.0f;
};
HeightTarget CameraHeightTarget(const HeightSituation& s);

// The orbit offset of the camera from its base point.
Vector3 OrbitOffset(float yaw, float pitch, float distance);
// The ordinary view distance (not in the aim view): weapon view and cover view blends.
float PlainCameraDistance(float coverViewBlend, float weaponViewBlend);
// The aim view's distance for the pitch and the zoom, and the base point's back and up shift.
struct AimDistance
{
    float Distance = 30.0f;
    float Back = 0.0f; // along the view, at pitches above 10 degrees
    float Up = 0.0f;   // at or below
};
AimDistance AimCameraDistance(float pitch, float zoom, float zoomDistanceScale);
// The field of view widened for steep downward pitches, and the distance it costs.
float LowPitchFov(float fov, float pitch, float zoom);
float FovCorrectedDistance(float distance, float fov, float zoom);

struct CameraPlacement
{
    Vector3 Position{0.0f, 0.0f, 0.0f};
    bool ShowActor = true;
    bool TracedFromPivot = false; // the placement had to start from the plain pivot
};
// Keeps the camera out of walls: a sphere moved from the base point towards the wanted position,
// then from the plain pivot, and failing both half a unit from the look-at point.
CameraPlacement PlaceCamera(ITraceCollision& trace, const Vector3& basePoint, const Vector3& plainPivot,
                            const Vector3& lookAt, const Vector3& wanted, bool zoomed);

// ---- the readers ----
inline constexpr uint32_t kMoveIdle = 1, kMoveForward = 2, kMoveBack = 4, kMoveLeft = 8, kMoveRight = 0x10;
uint32_t KeyboardMoveMask(bool forward, bool back, bool left, bool right);
// The move angle of the keys, relative to the camera (unchanged when no forward or back key and
// no single side key).
float KeyboardMoveAngle(float current, bool forward, bool back, bool left, bool right);
// The left stick's sector 0..7 (0 ahead, clockwise) and its move mask; -1 inside the dead zone.
inline constexpr int32_t kStickDeadZone = 13000;
int32_t StickSector(int32_t x, int32_t y);
uint32_t StickSectorMask(int32_t sector);
float StickAngle(int32_t x, int32_t y);
// The right stick's look value: squared with its sign, 1 at full deflection.
float StickLook(int32_t v);

// ---- the action bindings ----
struct ActionBinding
{
    int32_t Code;
    uint32_t Key; // the settings' four-character id
};
inline constexpr int32_t kNumActionBindings = 16;
// In the order the input control is given them.
extern const ActionBinding kActionBindings[kNumActionBindings];
inline constexpr uint32_t kBindingFlags = 8;
// The settings' code of the key registered under id; 0 when there is none.
uint16_t ConfigKeyCode(const Config& config, uint32_t id);
void AddActionBindings(InputControl& control, const Config& config, void* userData);
// Sets each binding's key again from the settings; a binding that has gone is made again.
// Returns how many were made again.
int32_t RefreshActionBindings(InputControl& control, const Config& config, void* userData);

} // namespace Vesk::kavrel::motion
