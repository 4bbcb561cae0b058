// The keyhole view: placed 5 units beyond the door's centre on the side away from the player,
// turned a little by the stick or the mouse, closed by a move or action key, a click, the pad's
// A or B or by the door starting to open. The level's script may refuse it, be called at
// intervals while the player looks and be told when he stops.
#include "Client/player/LookDoorControl.h"

#include <algorithm>
#include <cmath>

#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/characters/BaseDoor.h"
#include "Client/app/GameConfig.h"
#include "Client/app/GameHud.h"
#include "Client/app/Level.h"
#include "Client/app/LevelKeyhole.h"
#include "Core/BufString.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "Script/ScriptManager.h"

namespace Vesk::kavrel
{

namespace
{

constexpr const char* kOverlay = "locklook";
constexpr uint16_t kKeyEscape = 1;
constexpr int32_t kStickClose = 16000;
constexpr float kMouseScale = 1.0f / 1600.0f;

bool Held(const InputServer* input, uint16_t code)
{
    return input != nullptr && input->m_arStatusBuffer != nullptr && code < INPUT_NUM_KEY_CODES &&
           input->m_arStatusBuffer[code] != 0;
}

// The script's view of the door: its identifier as a four-character string.
struct DoorText
{
    explicit DoorText(const BaseDoor* door) { FourCCToString(door->m_UniqueID, text, sizeof(text)); }
    char text[8];
};

ActorControl* CurrentControl(Level* level)
{
    if (level == nullptr || level->m_NumPlayers <= 0)
        return nullptr;
    return &level->m_PlayerControls.As<ActorControl>(
        std::clamp(level->m_CurrentControl, 0, level->m_NumPlayers - 1));
}

// Calls the "Level" function under the script lock; false when there is no such function.
bool CallLevel(const char* function, const ScriptValue* args, int32_t numArgs, ScriptValue* results,
               int32_t numResults)
{
    if (g_ScriptMgr == nullptr)
        return false;
    ScriptLock lock;
    g_ScriptMgr->SetCurrentTable("Level");
    const bool has = g_ScriptMgr->HasFunction(function);
    if (has)
        g_ScriptMgr->CallFunction(function, args, numArgs, results, numResults);
    g_ScriptMgr->SetCurrentTable(nullptr);
    return has;
}

// The in-game console, when open, closes as the view opens or closes (the application does it).
void CloseConsole()
{
    ControlHud().CloseConsole();
}

bool NotifiesLook(const BaseDoor* door)
{
    return door != nullptr && (door->m_Flags & BaseDoor::F_NOTIFYLOOK) != 0;
}

// The program's view as the level reaches it.
class LevelKeyhole final : public ILevelKeyhole
{
public:
    CameraObject& View() override { return LookDoorControl::Instance(); }

    void Forget(const Level* level, BaseDoor* const* doors, int32_t numDoors) override
    {
        LookDoorControl& view = LookDoorControl::Instance();
        if (view.m_Level == level)
            view.m_Level = nullptr;
        for (int32_t i = 0; i < numDoors; ++i)
        {
            if (view.m_Door == doors[i])
                view.m_Door = nullptr;
            if (view.m_PendingDoor == doors[i])
                view.m_PendingDoor = nullptr;
        }
    }

    void Resume(Level* level) override { LookDoorControl::Instance().Start(level, nullptr, false); }
};

} // namespace

LookDoorControl& LookDoorControl::Instance()
{
    static LookDoorControl view;
    return view;
}

void RegisterLevelKeyhole()
{
    static LevelKeyhole keyhole;
    SetLevelKeyhole(&keyhole);
}

void LookDoorControl::Start(Level* level, BaseDoor* door, bool listenAtCamera)
{
    // Without the level's player nothing happens.
    if (level == nullptr || level->GetPlayer() == nullptr)
        return;
    BaseCombatActor* player = level->GetPlayer();
    // The door, and the script's say on it: allowed, the notice interval, where the listener is.
    m_Door = door;
    if (door != nullptr)
    {
        m_LookFlags = listenAtCamera ? (m_LookFlags | LOOK_LISTENATCAMERA) : (m_LookFlags & ~LOOK_LISTENATCAMERA);
        if (NotifiesLook(door))
        {
            const DoorText id(door);
            const ScriptValue arg = ScriptValue::String(id.text);
            ScriptValue results[3] = {ScriptValue::Bool(true), ScriptValue::Float(0.0f), ScriptValue::Bool(false)};
            CallLevel("OnStartLookDoor", &arg, 1, results, 3);
            m_NotifyTime = results[1].type == SVT_FLOAT ? results[1].GetFloat() : 0.0f;
            const bool listen = results[2].type == SVT_BOOL && results[2].GetBool();
            m_LookFlags = listen ? (m_LookFlags | LOOK_LISTENATCAMERA) : (m_LookFlags & ~LOOK_LISTENATCAMERA);
            if (results[0].type == SVT_BOOL && !results[0].GetBool())
            {
                m_Door = nullptr;
                return;
            }
        }
        else
            m_NotifyTime = 0.0f;
    }
    // The view becomes the level's camera.
    m_LookFlags &= ~(LOOK_LEFTBUTTON | LOOK_RIGHTBUTTON);
    m_Level = level;
    level->SetActiveCamera(this);
    Camera& c = m_Camera;
    if (door != nullptr)
    {
        // Just beyond the door, looking away from the player's side.
        m_LookTime = m_LookYaw = m_LookPitch = 0.0f;
        constexpr float kFov = 0.7853982f;
        if (c.m_Near != 1.0f || c.m_Far != 4000.0f || c.m_Fov != kFov)
            c.SetProjection(kFov, c.m_Aspect, 1.0f, 4000.0f);
        c.ResetOrientation();
        c.m_FreeAxes = 0;
        Vector3 n = door->m_PlaneNormal;
        if (n.Dot(player->GetModelNode().m_Position) + door->m_PlaneDistance >= 0.0f)
            n = -n;
        const Vector3 eye = door->m_Center + n * kEyeDistance;
        c.SetPosition(eye);
        c.m_TargetDistance = (c.m_Target - eye).GetLength();
        c.ResetOrientation();
        c.m_Direction = n;
        c.m_Target = eye + n * c.m_TargetDistance;
    }
    else if (m_PendingDoor != nullptr)
    {
        // A loaded view resumes on its door with its loaded placement.
        m_Door = m_PendingDoor;
        m_PendingDoor = nullptr;
        ControlHud().SetFullScreenSprite(kOverlay);
    }
    else
        m_LookTime = 0.0f;
    // The door knows it is looked through.
    if (m_Door != nullptr)
        m_Door->SetLooking(true);
    // The view brought up to date, the keyhole over the screen, the console closed.
    c.m_ProjectionDirty = c.m_ViewDirty = true;
    c.UpdateProjection();
    c.Update();
    ControlHud().SetFullScreenSprite(kOverlay);
    CloseConsole();
}

void LookDoorControl::Close()
{
    // A view that is no longer the level's active camera was closed already: closing twice would
    // hand the camera back and call the script a second time.
    if (m_Level == nullptr || m_Level->m_ActiveCamera != this)
        return;
    // The door is no longer looked through.
    if (m_Door != nullptr)
        m_Door->SetLooking(false);
    // The player's control takes the view back; the console closes and the keyhole goes.
    if (ActorControl* control = CurrentControl(m_Level))
        m_Level->SetActiveCamera(control);
    else
        m_Level->SetActiveCamera(nullptr);
    CloseConsole();
    ControlHud().SetFullScreenSprite(nullptr);
    m_LookFlags &= ~(LOOK_LEFTBUTTON | LOOK_RIGHTBUTTON);
    // The script hears of the end.
    if (NotifiesLook(m_Door))
    {
        const DoorText id(m_Door);
        const ScriptValue args[2] = {ScriptValue::String(id.text), ScriptValue::Float(m_LookTime)};
        CallLevel("OnFinishLookDoor", args, 2, nullptr, 0);
    }
    m_NotifyTime = 0.0f;
}

void LookDoorControl::ProcessInput(InputServer* input, float dt)
{
    m_LookTime += dt;
    ActorControl* control = CurrentControl(m_Level);
    Camera& c = m_Camera;
    // Every condition that closes is noted and the view closes once at the end of the call: a
    // second close would do nothing, as Close acts only while the view is the level's camera.
    bool close = false;
    auto turn = [&](float yaw, float pitch) {
        const float newYaw = std::clamp(m_LookYaw + yaw, -kMaxYaw, kMaxYaw);
        const float newPitch = std::clamp(m_LookPitch + pitch, -kMaxPitch, kMaxPitch);
        Vector3 angles = c.m_Angles;
        angles.y += newYaw - m_LookYaw;
        angles.x += newPitch - m_LookPitch;
        m_LookYaw = newYaw;
        m_LookPitch = newPitch;
        c.SetAngles(angles);
    };
    // A pad: its buttons and sticks only.
    if (InputXPad* pad = GetPlayerPad())
    {
        const input::XINPUT_GAMEPAD& g = pad->m_State.Gamepad;
        if ((pad->m_Released & (InputXPad::BUTTON_A | InputXPad::BUTTON_B)) != 0)
            close = true;
        if ((pad->m_Released & InputXPad::BUTTON_RIGHT_SHOULDER) != 0 && control != nullptr)
            control->ToggleInstinctMode();
        const float lx = float(g.sThumbLX), ly = float(g.sThumbLY);
        if (std::sqrt(lx * lx + ly * ly) > float(kStickClose))
            close = true;
        if (g.sThumbRX != 0)
            turn(float(g.sThumbRX) / 32768.0f * dt, 0.0f);
        if (g.sThumbRY != 0)
            turn(0.0f, -float(g.sThumbRY) / 32768.0f * dt);
    }
    else if (input != nullptr)
    {
        // Keys and the mouse.
        const Config* config = control != nullptr ? control->m_Config : nullptr;
        const float speed = config != nullptr ? config->m_MouseSensitivity : 1.0f;
        if (input->m_MouseX != 0.0f)
            turn(speed * input->m_MouseX * kMouseScale, 0.0f);
        if (input->m_MouseY != 0.0f)
            turn(0.0f, speed * input->m_MouseY * kMouseScale);
        if (input->m_bTextCapture == 0 && config != nullptr)
        {
            const Config::KeysConfig& keys = config->m_KeysConfig;
            if (Held(input, keys.MoveForward) || Held(input, keys.MoveBackward) || Held(input, keys.MoveLeft) ||
                Held(input, keys.MoveRight))
                close = true;
            const uint16_t last = input->m_nNumKeys > 0 ? input->GetKey(input->m_nNumKeys - 1) : 0;
            if (last != 0 && (last == kKeyEscape || last == keys.Action || last == keys.PickUp))
            {
                close = true;
                input->ResetState();
            }
            else if (last != 0 && last == keys.Spy && control != nullptr)
                control->ToggleInstinctMode();
        }
        if (Held(input, DIK_MOUSEBUTT0))
            m_LookFlags |= LOOK_LEFTBUTTON;
        else if ((m_LookFlags & LOOK_LEFTBUTTON) != 0)
            close = true;
        if (config != nullptr && config->m_KeysConfig.SecondFire == DIK_MOUSEBUTT1)
        {
            if (Held(input, DIK_MOUSEBUTT1))
                m_LookFlags |= LOOK_RIGHTBUTTON;
            else if ((m_LookFlags & LOOK_RIGHTBUTTON) != 0)
                close = true;
        }
    }
    // A door that starts to open closes the view.
    if (m_Door != nullptr && m_Door->m_State != BaseDoor::STATE_CLOSED)
        close = true;
    c.Update();
    // The script's notice falls due only while the view stays open: a frame that closes it ends
    // the countdown, as the close does, and the script hears only of the end.
    if (!close && m_NotifyTime > 0.0f && m_Door != nullptr)
    {
        m_NotifyTime -= dt;
        if (m_NotifyTime <= 0.0f)
        {
            const DoorText id(m_Door);
            const ScriptValue args[2] = {ScriptValue::String(id.text), ScriptValue::Float(m_LookTime)};
            ScriptValue next = ScriptValue::Float(0.0f);
            CallLevel("OnLookDoorNotify", args, 2, &next, 1);
            m_NotifyTime = next.type == SVT_FLOAT ? next.GetFloat() : 0.0f;
        }
    }
    if (close)
        Close();
}

const Vector3* LookDoorControl::GetListenerPosition() const
{
    if ((m_LookFlags & LOOK_LISTENATCAMERA) != 0)
        return &m_Camera.m_Position;
    if (ActorControl* control = CurrentControl(m_Level))
        return control->GetListenerPosition();
    return &m_Camera.m_Position;
}

void LookDoorControl::MarkSaveReferences()
{
    if (m_Door != nullptr)
        m_Door->MarkReferenced();
}

bool LookDoorControl::SaveState(ISave* save)
{
    if (!CameraObject::SaveState(save))
        return false;
    save->WriteDword(kVersion);
    save->WriteFloat(m_LookYaw);
    save->WriteFloat(m_LookPitch);
    save->WriteDword(m_Door != nullptr ? save->GetSaveId(m_Door) : 0u);
    save->WriteDword(m_LookFlags);
    save->WriteFloat(m_LookTime);
    save->WriteFloat(m_NotifyTime);
    return !save->GetError(nullptr);
}

bool LookDoorControl::LoadState(ILoad* load)
{
    uint32_t classId = 0;
    if (!load->ReadDword(classId) || !CameraObject::LoadState(load))
        return false;
    uint32_t version = 0, door = 0, flags = 0;
    float yaw = 0.0f, pitch = 0.0f, lookTime = 0.0f, notifyTime = 0.0f;
    if (!load->ReadDword(version) || version != kVersion)
        return false;
    if (!load->ReadFloat(yaw) || !load->ReadFloat(pitch) || !load->ReadDword(door) || !load->ReadDword(flags) ||
        !load->ReadFloat(lookTime) || !load->ReadFloat(notifyTime))
        return false;
    // Angles beyond the view's limits (a broken file) are brought back within them.
    m_LookYaw = std::isfinite(yaw) ? std::clamp(yaw, -kMaxYaw, kMaxYaw) : 0.0f;
    m_LookPitch = std::isfinite(pitch) ? std::clamp(pitch, -kMaxPitch, kMaxPitch) : 0.0f;
    m_LookFlags = flags & (LOOK_LISTENATCAMERA | LOOK_LEFTBUTTON | LOOK_RIGHTBUTTON);
    m_LookTime = std::isfinite(lookTime) ? lookTime : 0.0f;
    m_NotifyTime = std::isfinite(notifyTime) ? notifyTime : 0.0f;
    m_PendingDoor = nullptr;
    if (door != 0)
    {
        m_PendingDoor = dynamic_cast<BaseDoor*>(static_cast<ObjectClass*>(ILoad::GetRegisteredPointer(door)));
        if (m_PendingDoor == nullptr)
            LogWarning("WARNING: Failed to restore look door ptr..");
    }
    return !load->GetError(nullptr);
}

} // namespace Vesk::kavrel
