// Camera objects: their saved view, the free camera and the target camera.
#include "Client/app/CameraObject.h"

#include <cmath>

#include "Client/app/GameConfig.h"
#include "Client/app/GameHud.h"
#include "Client/app/Level.h"
#include "Client/app/LevelCharacters.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "UI/ConVar.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"
#include "World/VmfNode.h"

namespace Vesk::kavrel
{

// While this variable is on, the free camera's ProcessInput returns at once.
extern ConVar cl_dcamoff;

namespace
{

// Mouse buttons and keys share one code space: Held looks both up in the same status buffer.
constexpr uint16_t kKeyEscape = 1;
constexpr uint16_t kMouseLeft = 257;
constexpr uint16_t kMouseRight = 258;

bool ReadVector(ILoad* load, Vector3& v)
{
    // Stops at the first failed read and may leave v partly filled, so LoadState hands it the
    // fields of a copy.
    return load->ReadFloat(v.x) && load->ReadFloat(v.y) && load->ReadFloat(v.z);
}

void WriteVector(ISave* save, const Vector3& v)
{
    save->WriteFloat(v.x);
    save->WriteFloat(v.y);
    save->WriteFloat(v.z);
}

bool Held(const InputServer* input, uint16_t code)
{
    // A missing buffer or a code past its end counts as not held.
    return input->m_arStatusBuffer != nullptr && code < INPUT_STATUS_BUFFER_SIZE &&
           input->m_arStatusBuffer[code] != 0;
}

// The key pressed last in this frame, 0 when none.
uint16_t LastKey(const InputServer* input)
{
    return input->m_nNumKeys > 0 ? input->GetKey(input->m_nNumKeys - 1) : 0;
}

// In look-at mode the direction and distance follow the position.
void AimAtTarget(Camera& camera)
{
    // With free axes the direction does not depend on the target, so nothing is done.
    if (camera.m_FreeAxes != 0)
        return;
    Vector3 d = camera.m_Target - camera.m_Position;
    const float length = d.GetLength();
    // With the camera exactly on its target the old direction and distance stay, since dividing by
    // 0 would spoil them. From (0, 0, 0) to a target at (0, 0, 5) the direction is (0, 0, 1) and
    // the distance 5.
    if (length > 0.0f)
    {
        camera.m_Direction = d / length;
        camera.m_TargetDistance = length;
    }
    camera.m_ViewDirty = true;
}

// Not owned: whoever sets the pad must set null before it goes away. While it is set,
// CameraTargetActor listens to the pad alone.
InputXPad* s_PlayerPad = nullptr;

} // namespace

InputXPad* GetPlayerPad()
{
    return s_PlayerPad;
}

void SetPlayerPad(InputXPad* pad)
{
    s_PlayerPad = pad;
}

CameraObject::CameraObject()
{
    m_ClassID = CAMERAOBJECT_CLASS_ID;
}

bool CameraObject::SaveState(ISave* save)
{
    // The values carry no tags, so their order here must match LoadState exactly; a field added or
    // moved in one must change in the other.
    if (!ObjectClass::SaveState(save))
        return false;
    const Camera& c = m_Camera;
    save->WriteFloat(c.m_Fov);
    save->WriteFloat(c.m_TargetDistance);
    save->WriteDword(c.m_FreeAxes);
    save->WriteDword(c.m_ProjectionMode);
    WriteVector(save, c.m_Position);
    WriteVector(save, c.m_Direction);
    WriteVector(save, c.m_Target);
    WriteVector(save, c.m_Angles);
    WriteVector(save, c.m_PrevAngles);
    WriteVector(save, c.m_Up);
    WriteVector(save, c.m_Right);
    save->WriteFloat(c.m_Far);
    save->WriteFloat(c.m_Near);
    save->WriteFloat(c.m_Aspect);
    return true;
}

bool CameraObject::LoadState(ILoad* load)
{
    if (!ObjectClass::LoadState(load))
        return false;
    // Read into a copy: a record cut short leaves the camera as it was.
    Camera c = m_Camera;
    // Reads in the order of SaveState and stops at the first failure.
    const bool ok = load->ReadFloat(c.m_Fov) && load->ReadFloat(c.m_TargetDistance) &&
                    load->ReadDword(c.m_FreeAxes) && load->ReadDword(c.m_ProjectionMode) &&
                    ReadVector(load, c.m_Position) && ReadVector(load, c.m_Direction) &&
                    ReadVector(load, c.m_Target) && ReadVector(load, c.m_Angles) &&
                    ReadVector(load, c.m_PrevAngles) && ReadVector(load, c.m_Up) && ReadVector(load, c.m_Right) &&
                    load->ReadFloat(c.m_Far) && load->ReadFloat(c.m_Near) && load->ReadFloat(c.m_Aspect);
    if (ok)
    {
        // Any value other than 0 becomes 1: a saved 7 turns into 1.
        c.m_FreeAxes = c.m_FreeAxes != 0 ? 1u : 0u;
        m_Camera = c;
    }
    // Both flags are set so that Update does not keep anything worked out from the earlier view.
    // This happens for a short record too, and the result is still true.
    m_Camera.m_ProjectionDirty = true;
    m_Camera.m_ViewDirty = true;
    m_Camera.Update();
    return true;
}

// ---- the free camera --------------------------------------------------------------------------

void CameraFirstPerson::ProcessInput(InputServer* input, float dt)
{
    if (input == nullptr || cl_dcamoff.GetBool())
        return;
    Camera& c = m_Camera;
    bool changed = false;
    const bool forward = Held(input, kMouseLeft);
    const bool back = Held(input, kMouseRight);
    if (forward || back)
    {
        // Speed times frame time, so the path does not depend on the frame rate. With both buttons
        // held the step forward is taken back just below, and the camera stays in place.
        c.m_Position += c.m_Direction * ((forward ? kMoveSpeed : -kMoveSpeed) * dt);
        if (forward && back)
            c.m_Position -= c.m_Direction * (kMoveSpeed * dt);
        // Called after the position has changed, since a look-at camera takes its direction from
        // it.
        AimAtTarget(c);
        c.m_ViewDirty = true;
        changed = true;
    }
    // While text is being typed the roll keys belong to the text; the mouse still moves and turns
    // the camera.
    if (input->m_bTextCapture == 0)
    {
        if (Held(input, kKeyRollLeft))
        {
            c.m_Angles.z += kRollSpeed * dt;
            changed = true;
        }
        if (Held(input, kKeyRollRight))
        {
            c.m_Angles.z -= kRollSpeed * dt;
            changed = true;
        }
    }
    // Mouse movement is already an amount for the frame, so it is not multiplied by dt as the roll
    // is.
    if (input->m_MouseX != 0.0f)
    {
        c.m_Angles.y += input->m_MouseX / kMouseTurn;
        changed = true;
    }
    if (input->m_MouseY != 0.0f)
    {
        c.m_Angles.x += input->m_MouseY / kMouseTurn;
        changed = true;
    }
    // One update covers whatever changed in the frame, and an idle frame skips it.
    if (changed)
    {
        c.m_ViewDirty = true;
        c.Update();
    }
}

// ---- the target camera ------------------------------------------------------------------------

CameraTargetActor::CameraTargetActor()
{
    // Look-at mode: AimAtTarget works only without free axes, and Update relies on it.
    m_Camera.SetFreeAxes(false);
}

bool CameraTargetActor::SaveState(ISave* save)
{
    // The class identifier leads, as the level reads it back through LoadState.
    CameraObject::SaveState(save);
    save->WriteDword(kVersion);
    // The actor is saved through its ObjectClass, the form in which LoadState looks it up again.
    // Characters() is called only when there is a target.
    const ObjectClass* target = m_TargetActor != nullptr ? Characters().ObjectOf(*m_TargetActor) : nullptr;
    save->WriteDword(SaveIdOf(save, target));
    save->WriteFloat(m_YawOffset);
    save->WriteFloat(m_Pitch);
    save->WriteFloat(m_Distance);
    save->WriteFloat(m_TimeLeft);
    // The single writes are not tested; the writer is asked once at the end whether one failed.
    return !save->GetError(nullptr);
}

bool CameraTargetActor::LoadState(ILoad* load)
{
    uint32_t classId = 0;
    // The identifier is read only to move past it; without this read the base would start four
    // bytes too early.
    if (!load->ReadDword(classId) || !CameraObject::LoadState(load))
        return false;
    uint32_t version = 0;
    // Another version is refused, not converted. The view read by the base part has already been
    // put in place by then.
    if (!load->ReadDword(version) || version != kVersion)
        return false;
    uint32_t target = 0;
    if (!load->ReadDword(target))
        return false;
    m_TargetActor = nullptr;
    // The id can only be resolved for an object already registered, so the target has to be loaded
    // before the camera. If it is not found the load still goes on, and Update does nothing
    // without a target.
    if (target != 0)
    {
        auto* object = static_cast<ObjectClass*>(ILoad::GetRegisteredPointer(target));
        // Without characters registered no character was made, so none can be the target.
        const ILevelCharacters* characters = GetLevelCharacters();
        m_TargetActor = characters != nullptr ? characters->ActorOfObject(object) : nullptr;
        if (m_TargetActor == nullptr)
            LogWarning("WARNING: Failed to find actor <0x%X> for targetcamera", target);
    }
    // Read into locals, so a record that ends among these four leaves the old offsets and time
    // together.
    float yaw = 0.0f, pitch = 0.0f, distance = 0.0f, time = 0.0f;
    if (!load->ReadFloat(yaw) || !load->ReadFloat(pitch) || !load->ReadFloat(distance) || !load->ReadFloat(time))
        return false;
    m_YawOffset = yaw;
    m_Pitch = pitch;
    m_Distance = distance;
    m_TimeLeft = time;
    return !load->GetError(nullptr);
}

void CameraTargetActor::Initialize()
{
    // A button held from before the view opened must not close it when released. The update with
    // time 0 puts the camera in place before its first frame.
    m_MouseArmed = false;
    Update(0.0f);
}

void CameraTargetActor::Update(float dt)
{
    (void)dt;
    if (m_TargetActor == nullptr)
        return;
    const ILevelCharacters& characters = Characters();
    // The focus: the head, else the node raised.
    Vector3 focus;
    // The raise is applied only to the node's position; a head position is used as it is.
    if (!characters.HeadPositionOf(*m_TargetActor, focus))
    {
        focus = characters.ModelNodeOf(*m_TargetActor).GetWorldPosition();
        focus.y += kFocusRaise;
    }
    m_Camera.SetTarget(focus);
    // The heading behind the target.
    const Matrix4& world = characters.ModelNodeOf(*m_TargetActor).GetWorldMatrix();
    // atan2 gives -pi to pi, and the next line turns it into a heading from 0 up to 2 pi: -pi/2
    // becomes pi/2, and pi/2 becomes about 4.71.
    const float g = std::atan2(-world.m[2][0], world.m[2][2]);
    const float h = g <= 0.0f ? -g : 6.2831855f - g;
    // Half a turn puts the camera behind. A target facing (0, 0, 1) has heading 0, so with no
    // offset, pitch 0 and distance 5 the place wanted is the focus plus (0, 0, -5).
    const float yaw = h + 3.1415927f + m_YawOffset;
    // The place wanted, at the distance and pitch from the focus.
    const Vector3 desired = focus + Vector3(std::sin(yaw) * std::cos(m_Pitch), std::sin(m_Pitch),
                                            std::cos(yaw) * std::cos(m_Pitch)) *
                                        m_Distance;
    // A small sphere swept out of the walls.
    const Level* targetLevel = characters.LevelOf(*m_TargetActor);
    // The target's own level comes first; the camera's serves when the target has none.
    const Level* level = targetLevel != nullptr ? targetLevel : m_Level;
    IWorld* world3d = level != nullptr ? level->GetWorld() : nullptr;
    if (world3d == nullptr)
        return;
    ITraceCollision* trace = world3d->GetTraceContext(0);
    Vector3 stop = desired;
    const bool swept = trace != nullptr &&
                       trace->CheckSphere(kSphereRadius, focus, desired, &stop, int32_t(kTraceFlags), nullptr, nullptr);
    // Stopped too close to the focus: one unit towards the desired place.
    Vector3 position;
    // The length is squared, so 0.1 stands for a distance of about 0.32. The other branch is also
    // taken when there is no trace context or the sweep returns false.
    if (swept && (stop - focus).GetSquaredLength() > 0.1f)
        position = stop;
    else
    {
        const Vector3 d = desired - focus;
        const float length = d.GetLength();
        // Dividing by the length gives a step of one unit: a wanted offset of (0, 0, -5) becomes
        // (0, 0, -1). A distance close to 0 cannot be divided by, so the tiny offset is added as
        // it is.
        position = length < 1e-6f ? focus + d : focus + d / length;
    }
    // A new place turns the view to the focus.
    if (position.x != m_Camera.m_Position.x || position.y != m_Camera.m_Position.y ||
        position.z != m_Camera.m_Position.z)
    {
        // The position must be set before AimAtTarget, which measures from it to the target set
        // above.
        m_Camera.m_Position = position;
        AimAtTarget(m_Camera);
    }
    if (m_Camera.m_ViewDirty)
        m_Camera.Update();
}

void CameraTargetActor::ProcessInput(InputServer* input, float dt)
{
    // The time runs out only while the camera takes input.
    m_TimeLeft -= dt;
    // Only below 0: a time that lands exactly on 0 keeps the view open for one more call.
    bool close = m_TimeLeft < 0.0f;
    // With a pad only its buttons count.
    if (InputXPad* pad = GetPlayerPad(); pad != nullptr)
    {
        // Acts on the release, so the button is already up when the next camera takes over.
        if ((pad->m_Released & (InputXPad::BUTTON_B | InputXPad::BUTTON_LEFT_SHOULDER)) != 0)
        {
            Close();
            return;
        }
    }
    else if (input != nullptr)
    {
        // Escape or the player key closes; a right button pressed here closes on its release.
        const uint16_t last = LastKey(input);
        const Config* config = g_Config;
        // 0 means no key, so it is ruled out first; otherwise a Player key set to 0 would match a
        // frame without keys.
        if (last != 0 && (last == kKeyEscape || (config != nullptr && last == config->m_KeysConfig.Player)))
            close = true;
        // Closing takes two changes: a press seen here arms it, and the release after that closes.
        // A release without a press seen here does nothing.
        if (input->m_bMouseButton1Changed != 0)
        {
            const bool held = input->m_bMouseButton1 != 0;
            if (m_MouseArmed && !held)
            {
                Close();
                return;
            }
            if (!m_MouseArmed && held)
                m_MouseArmed = true;
        }
    }
    if (close)
        Close();
}

void CameraTargetActor::Close()
{
    Level* level = m_Level;
    // Only the active camera may close, so a call after the view has moved on starts no second
    // fade and leaves the new camera alone.
    if (level == nullptr || level->GetActiveCamera() != this)
        return;
    ControlHud().StartFadeIn(0x64FFFFFFu, nullptr, 0.25f);
    CloseView();
}

// Hands the view over without a fade and without asking whether this camera is the active one;
// Close does both first.
void CameraTargetActor::CloseView()
{
    Level* level = m_Level;
    if (level == nullptr)
        return;
    // The level's external camera ends (the view it replaced comes back), else the current
    // player's control takes the view.
    if (level->HasExternalCamera())
    {
        level->SetExternalCamera(nullptr);
        return;
    }
    const int32_t current = level->m_CurrentControl;
    // A control index outside 0 to MAX_PLAYERS - 1 leaves the level with no active camera, as it
    // must not index the array.
    level->SetActiveCamera(current >= 0 && current < Level::MAX_PLAYERS ? &level->m_PlayerControls[current] : nullptr);
}

} // namespace Vesk::kavrel
