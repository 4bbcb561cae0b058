// Action cameras: a short list of key frames that drive the orbit camera's yaw (relative to the
// character's facing), pitch and distance for a while; takedowns bring their own key lists, level
// scripts build one per control (the script camera).
#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/CameraObject.h"
#include "Client/app/GameConfig.h"
#include "Client/app/GameHud.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"

#include <algorithm>

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t kFadeColour = 0x80FFFFFFu;
constexpr float kFadeSeconds = 0.25f;

float KeyDistance(float d) { return d < 0.0f ? 30.0f : d; }

} // namespace

void ActorControl::StartActionCamera(const ActionCameraAnim* anim, float duration, bool hold)
{
    m_ActionCameraSavedYaw = m_CameraYaw;
    m_ActionCameraSavedPitch = m_CameraPitch;
    m_ActionCameraTime = 0.0f;
    m_ActionCameraYaw = 0.0f;
    m_ActionCameraAnim = anim;
    m_ActionCameraDuration = duration;
    m_ActionCameraKey = 0;
    m_ActionCameraDistance = -1.0f;
    m_ActionCameraStartKey = 0;
    m_Flags = hold ? (m_Flags | F_ACTIONCAMHOLD) : (m_Flags & ~F_ACTIONCAMHOLD);
    if (anim != nullptr)
        ControlHud().StartFadeIn(kFadeColour, nullptr, kFadeSeconds);
}

// The older form: a camera that ends by itself, not skipped by the key that started it.
void ActorControl::StartActionCamera(const ActionCameraAnim* anim, float duration, uint32_t startKey)
{
    StartActionCamera(anim, duration, false);
    m_ActionCameraStartKey = startKey;
}

// Whether the player asks to skip the camera this frame.
static bool SkipRequested(const ActorControl& c)
{
    const bool boxingIdle = (c.m_Flags & ActorControl::F_BOXINGIDLE) != 0;
    if (InputXPad* pad = GetPlayerPad())
    {
        const uint16_t held = pad->m_State.Gamepad.wButtons;
        uint16_t buttons = InputXPad::BUTTON_A | InputXPad::BUTTON_B | InputXPad::BUTTON_Y;
        if (!boxingIdle)
            buttons |= InputXPad::BUTTON_X;
        for (uint16_t b : {InputXPad::BUTTON_A, InputXPad::BUTTON_B, InputXPad::BUTTON_Y, InputXPad::BUTTON_X})
            if ((buttons & b) != 0 && (held & b) != 0 && b != c.m_ActionCameraStartKey)
                return true;
        return false;
    }
    const InputServer* input = g_sgInputServer;
    if (input == nullptr || c.m_Config == nullptr)
        return false;
    const Config::KeysConfig& keys = c.m_Config->m_KeysConfig;
    if (input->m_nNumKeys > 0)
    {
        const uint16_t last = input->GetKey(input->m_nNumKeys - 1);
        if ((last == keys.Action || last == keys.PickUp || last == keys.Use) && last != c.m_ActionCameraStartKey)
            return true;
    }
    return !boxingIdle && input->m_bMouseButton1 != 0 && keys.Fire != DIK_MOUSEBUTT1;
}

void ActorControl::UpdateActionCamera(float dt)
{
    const ActionCameraAnim* anim = m_ActionCameraAnim;
    BaseCombatActor* actor = m_ControlActor;
    if (anim == nullptr || anim->m_Keys == nullptr || anim->NumKeys == 0 || actor == nullptr)
    {
        m_ActionCameraAnim = nullptr;
        m_ActionCameraDistance = -1.0f;
        return;
    }
    const bool hold = (m_Flags & F_ACTIONCAMHOLD) != 0;
    // The time runs on to the duration; the player's look input is ignored.
    m_ActionCameraTime = std::min(m_ActionCameraTime + dt, m_ActionCameraDuration);
    m_LookYawDelta = 0.0f;
    m_LookPitchDelta = 0.0f;
    const bool timeUp = m_ActionCameraTime >= m_ActionCameraDuration;
    const ActionCameraKey* keys = anim->m_Keys;
    const int32_t count = int32_t(anim->NumKeys);
    // One key: its view, to the end.
    if (count == 1)
    {
        m_CameraYaw = actor->m_Angle + keys[0].m_Yaw;
        m_CameraPitch = keys[0].m_Pitch;
        m_ActionCameraDistance = keys[0].m_Distance;
        m_ActionCameraYaw = keys[0].m_Yaw;
        if (timeUp && !hold)
        {
            m_CameraYaw = m_ActionCameraSavedYaw;
            m_CameraPitch = m_ActionCameraSavedPitch;
            m_ActionCameraAnim = nullptr;
        }
        return;
    }
    // The segment: m_ActionCameraKey starts it, end is its last key. Passing on to a later segment
    // (the last one included) towards a key that is not smooth is a cut.
    const float u = m_ActionCameraDuration > 0.0f ? m_ActionCameraTime / m_ActionCameraDuration : 1.0f;
    int32_t index = std::clamp(m_ActionCameraKey, 0, count - 1);
    int32_t end = 0;
    int32_t previous = 0;
    bool cut = false;
    if (index == count - 1)
    {
        end = index;
        previous = index - 1;
    }
    else if (u >= keys[index].m_Time && u <= keys[index + 1].m_Time)
    {
        end = index + 1;
        previous = index;
    }
    else
    {
        for (;;)
        {
            ++index;
            if (index >= count - 1)
            {
                index = count - 1;
                end = index;
                previous = index - 1;
                break;
            }
            if (u >= keys[index].m_Time && u <= keys[index + 1].m_Time)
            {
                end = index + 1;
                previous = index;
                break;
            }
        }
        cut = keys[end].m_Blend == 0;
    }
    m_ActionCameraKey = index;
    // The skip, only for the camera the player looks through.
    const bool skip = IsActiveCamera() && SkipRequested(*this);
    // The view.
    bool endKey = false;
    float yaw = 0.0f;
    float pitch = 0.0f;
    float distance = -1.0f;
    const ActionCameraKey& k1 = keys[end];
    const ActionCameraKey& k0 = keys[previous];
    if (u >= k1.m_Time)
    {
        const ActionCameraKey& k = k1.m_Yaw < 0.0f ? k0 : k1;
        endKey = k1.m_Yaw < 0.0f;
        yaw = k.m_Yaw;
        pitch = k.m_Pitch;
        distance = k.m_Distance;
    }
    else if (k1.m_Blend != 0)
    {
        const float span = k1.m_Time - k0.m_Time;
        float f = span > 0.0f ? std::min((u - k0.m_Time) / span, 1.0f) : 1.0f;
        f *= f;
        yaw = k0.m_Yaw + (k1.m_Yaw - k0.m_Yaw) * f;
        pitch = k0.m_Pitch + (k1.m_Pitch - k0.m_Pitch) * f;
        distance = KeyDistance(k0.m_Distance) + (KeyDistance(k1.m_Distance) - KeyDistance(k0.m_Distance)) * f;
    }
    else
    {
        yaw = k0.m_Yaw;
        pitch = k0.m_Pitch;
        distance = k0.m_Distance;
    }
    m_ActionCameraDistance = distance;
    m_CameraYaw = actor->m_Angle + yaw;
    m_CameraPitch = pitch;
    m_ActionCameraYaw = yaw;
    // The end, unless held, and the fade of an end or a cut.
    if ((timeUp || skip || endKey) && !hold)
    {
        m_CameraYaw = m_ActionCameraSavedYaw;
        m_CameraPitch = m_ActionCameraSavedPitch;
        m_ActionCameraAnim = nullptr;
        m_ActionCameraDistance = -1.0f;
        ControlHud().StartFadeIn(kFadeColour, nullptr, kFadeSeconds);
    }
    else if (cut)
        ControlHud().StartFadeIn(kFadeColour, nullptr, kFadeSeconds);
}

void ActorControl::CreateScriptCamera(int32_t numKeys)
{
    // Eight keys fit the storage and are taken without a word; only a larger count is cut down.
    if (numKeys > MAX_SCRIPT_CAMERA_KEYS)
    {
        LogWarning("WARNING: CreateScriptCamera: %d keys asked, %d kept", numKeys, MAX_SCRIPT_CAMERA_KEYS);
        numKeys = MAX_SCRIPT_CAMERA_KEYS;
    }
    m_ScriptCamera.NumKeys = std::max(numKeys, 0);
    m_ScriptCamera.Keys = m_ScriptCamera.Storage;
}

// A negative index, or a camera without keys, is refused; an index past the count writes the last key.
void ActorControl::SetScriptCameraKey(int32_t index, const ActionCameraKey& key)
{
    if (index < 0 || m_ScriptCamera.NumKeys <= 0 || m_ScriptCamera.Keys == nullptr)
    {
        LogWarning("WARNING: SetActorCamera: key %d refused (the camera has %d keys)", index,
                   m_ScriptCamera.NumKeys);
        return;
    }
    m_ScriptCamera.Keys[std::min(index, m_ScriptCamera.NumKeys - 1)] = key;
}

void ActorControl::SetScriptCameraKey(int32_t index, float time, float pitch, float yaw, float distance,
                                      bool blend)
{
    ActionCameraKey key;
    key.m_Time = time;
    key.m_Pitch = pitch;
    key.m_Yaw = yaw;
    key.m_Distance = distance;
    key.m_Blend = blend ? 1u : 0u;
    SetScriptCameraKey(index, key);
}

void ActorControl::StartScriptCamera(float duration, bool hold)
{
    if (m_ScriptCamera.NumKeys <= 0 || m_ScriptCamera.Keys == nullptr || !(duration > 0.0f))
    {
        LogWarning("WARNING: StartActorCamera: refused (%d keys, %.3f s)", m_ScriptCamera.NumKeys, double(duration));
        return;
    }
    m_ScriptCameraAnim.m_Keys = m_ScriptCamera.Keys;
    m_ScriptCameraAnim.NumKeys = uint32_t(m_ScriptCamera.NumKeys);
    StartActionCamera(&m_ScriptCameraAnim, duration, hold);
}

void ActorControl::StartScriptCamera(float duration)
{
    StartScriptCamera(duration, false);
}

void ActorControl::SetCameraYaw(float yaw)
{
    m_CameraYaw = yaw;
}

} // namespace Vesk::kavrel
