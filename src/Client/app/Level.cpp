// The level's lifetime: construction, the first initialisation, the update lists, the stopping
// of its sounds, its title, what the AI reads of it, and the finishing of a restored game.
#include "Client/app/Level.h"
#include "Client/app/BaseClassTemplate.h"
#include "Client/app/BaseEntity.h"
#include "World/INode.h"
#include "Client/app/LevelHud.h"


#include <atomic>
#include <cmath>
#include <cstring>

#include "Client/app/ClientSystem.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/SoundManager.h"
#include "Client/app/TemplateManager.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Timer.h"
#include "Script/ScriptManager.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel
{

namespace
{

// The placeholder views of a new level: the load moves them.
void SetupCamera(Camera& camera, const Vector3& position, const Vector3& target)
{
    camera.SetProjection(float(M_PI) / 4.0f, camera.m_Aspect, 1.0f, 4000.0f);
    camera.SetPosition(position);
    camera.SetTarget(target);
}

} // namespace

uint64_t Level::NextSerial()
{
    static std::atomic<uint64_t> s_LastSerial{0};
    return ++s_LastSerial;
}

Level::Level()
{
    for (int32_t i = 0; i < MAX_PHYSICS_SOUND_EFFECTS; ++i)
        m_PhysicsSoundTimes[i] = -1.0f;
    m_PoseBufferA = 0;
    for (int32_t i = 0; i < 2; ++i)
    {
        m_PlayerBones[i] = new Matrix4[MAX_PLAYER_BONES];
        m_PlayerHelpers[i] = new Matrix4[MAX_PLAYER_HELPERS];
        m_BotBones[i] = new Matrix4[MAX_BOT_BONES];
        m_BotHelpers[i] = new Matrix4[MAX_PLAYER_HELPERS];
        m_BotChildren[i] = new Matrix4[2];
    }
}

void Level::Initialize()
{
    const Vector3 freeAt(712.0f, 10.0f, 1857.0f);
    SetupCamera(*m_FreeCamera.GetCamera(), freeAt, freeAt + Vector3(0.0f, 0.0f, 1.0f));
    const Vector3 controlAt(2526.0f, 20.0f, -970.0f);
    for (int32_t i = 0; i < MAX_PLAYERS; ++i)
    {
        LevelControl& control = m_PlayerControls[i];
        SetupCamera(*control.GetCamera(), controlAt, controlAt + Vector3(0.0f, 0.0f, 1.0f));
        control.Initialize(this);
    }
    SetActiveCamera(&m_PlayerControls[0]);
    m_ActorTemplates = BaseTemplateManager::FindByKeyword("Actor");
    m_Time = 0.0f;
    Camera& target = *m_TargetCamera.GetCamera();
    target.SetProjection(float(M_PI) / 4.0f, target.m_Aspect, 1.0f, 4000.0f);
    m_TargetCamera.m_Level = this;
}

void Level::SetActiveCamera(CameraObject* camera)
{
    if (camera != m_ActiveCamera)
        m_CameraChanged = true;
    m_ActiveCamera = camera;
}

bool Level::AddUpdateObject(BaseEntity* entity)
{
    if (entity == nullptr)
    {
        VESK_ASSERT_TEXT(false, "entity");
        return false;
    }
    // An entity already in the list stays there once: a second entry would update it twice a
    // frame and survive its removal.
    for (int32_t i = 0; i < m_UpdateEntitys.Size(); ++i)
        if (m_UpdateEntitys[i] == entity)
            return true;
    // Objects that a world file or a script adds can fill the lists: a full list refuses the
    // object whole, so that it is never updated without the post-render call it asked for.
    if (m_UpdateEntitys.Size() >= MAX_UPDATE_OBJECTS)
    {
        LogWarning("WARNING: Level: the update list is full (%d objects); the object is not added",
                   MAX_UPDATE_OBJECTS);
        return false;
    }
    const bool postRender = entity->NeedsPostRenderUpdate();
    if (postRender && m_NumPostRenderUpdate >= MAX_POST_RENDER_UPDATE)
    {
        LogWarning("WARNING: Level: the post-render list is full (%d objects); the object is not added",
                   MAX_POST_RENDER_UPDATE);
        return false;
    }
    m_UpdateEntitys.PushBack(entity);
    if (postRender)
        m_PostRenderUpdate[m_NumPostRenderUpdate++] = entity;
    return true;
}

void Level::RemoveUpdateObject(BaseEntity* entity)
{
    for (int32_t i = 0; i < m_UpdateEntitys.Size(); ++i)
        if (m_UpdateEntitys[i] == entity)
        {
            m_UpdateEntitys.EraseFast(i);
            break;
        }
    if (entity == nullptr || !entity->NeedsPostRenderUpdate())
        return;
    if (m_NumPostRenderUpdate == 0)
    {
        VESK_ASSERT_TEXT(false, "m_NumPostRenderUpdate > 0");
        return;
    }
    for (int32_t i = 0; i < m_NumPostRenderUpdate; ++i)
        if (m_PostRenderUpdate[i] == entity)
        {
            m_PostRenderUpdate[i] = m_PostRenderUpdate[--m_NumPostRenderUpdate];
            m_PostRenderUpdate[m_NumPostRenderUpdate] = nullptr;
            break;
        }
}

void Level::StopSounds(bool once)
{
    if (once)
    {
        if ((m_Flags & FLAG_SOUNDS_STOPPED) != 0)
            return;
        m_Flags |= FLAG_SOUNDS_STOPPED;
    }
    ReleaseMusic();
    ReleaseCustomSounds();
    for (int32_t i = 0; i < m_NumSounds; ++i)
        m_Sounds[i].handle = -1;
    SoundManager* sounds = g_sgSoundMgr;
    if (sounds == nullptr)
        return;
    sounds->StopAllSounds();
    sounds->SetWorld(nullptr);
    sounds->ClearActiveAreas();
    sounds->SetActiveArea(-1);
    sounds->ResetListenerArea();
}

const char* Level::GetTitle() const
{
    const char* title = MapTitle();
    return title != nullptr ? title : m_Name.Get();
}

void Level::RestoreAfterLoad()
{
    if (g_sgSoundMgr != nullptr)
        g_sgSoundMgr->SetWorld(m_World);
    // The listener stands at the restored camera before the first frame, in its room.
    UpdateListener(1.0f);
    if (m_World != nullptr)
    {
        m_World->RestoreSkinnedDecals();
        m_World->RefreshRenderData();
    }
    if (m_AI != nullptr)
        m_AI->PostLoad();
    m_Time = float(GlobalTimer::GetTime());
    RestoreWeaponTimes(m_Time);
    for (int32_t i = 0; i < int32_t(m_Timers.Size()); ++i)
        m_Timers[uint32_t(i)].start += m_Time;
    if (m_World != nullptr)
        m_World->RebaseDecalTimes(m_Time);
    m_Restoring = false;
}

void Level::RestoreHudEffects()
{
    // The effects of the game before the load go; those the flags record ("Noise", "Lines",
    // "Noise_Small") have no look of their own, so switching them on again draws nothing and the
    // flags stay as they are for the next save.
    levelhud::RemoveEffects();
}

void Level::DebugDraw(float time, int32_t first, int32_t second)
{
    // The AI draws nothing of its own in this build.
    (void)time;
    (void)first;
    (void)second;
}

bool Level::IsValidLevelName(const char* name)
{
    if (name == nullptr || *name == 0)
        return false;
    // The longest path built from it, "<levels>\<name>\<name>.vwd", fits the loader's 512.
    const size_t length = std::strlen(name);
    if (length > 63)
        return false;
    if (std::strchr(name, ':') != nullptr)
        return false;
    return VFS_IsSafeName(name) != 0;
}

float Level::AILevel::GetLevelTime() const
{
    return m_Level.m_Time;
}

bool Level::AILevel::GetCamera(Vector3* position, Vector3* direction) const
{
    const CameraObject* camera = m_Level.m_ActiveCamera;
    if (camera == nullptr)
        return false;
    if (position != nullptr)
        *position = camera->GetCamera()->GetPosition();
    if (direction != nullptr)
        *direction = camera->GetCamera()->GetDirection();
    return true;
}

bool Level::AILevel::GetControlTarget(const BaseEntity* character, Vector3* target) const
{
    const CameraObject* camera = m_Level.m_ActiveCamera;
    if (camera == nullptr || character == nullptr || camera->GetClassId() != kCameraIdControl)
        return false;
    const auto* control = static_cast<const LevelControl*>(camera);
    const BaseActor* actor = CharacterOf(control->GetActor());
    if (actor == nullptr || EntityOfCharacter(actor) != character)
        return false;
    if (target != nullptr)
        *target = *control->GetListenerPosition();
    return true;
}

// The guards' voices: the player control counts while the level's view follows it.
bool Level::AILevel::GetPlayerControlPosition(Vector3* position) const
{
    if (m_Level.m_NumPlayers <= 0 || m_Level.m_CurrentControl < 0 || m_Level.m_CurrentControl >= m_Level.m_NumPlayers)
        return false;
    const LevelControl& control = m_Level.m_PlayerControls[m_Level.m_CurrentControl];
    const BaseActor* actor = CharacterOf(control.GetActor());
    INode* node = actor != nullptr ? Characters().NodeOf(*actor) : nullptr;
    if (m_Level.m_ActiveCamera != &control || node == nullptr)
        return false;
    if (position != nullptr)
        *position = node->GetWorldMatrix().GetTranslation();
    return true;
}

int32_t Level::AILevel::PlayCustomSound(const char* name, INode* node)
{
    return name != nullptr ? m_Level.PlayCustomSound(name, nullptr, node, 0.0f) : -1;
}

void Level::AILevel::StopCustomSound(int32_t id)
{
    if (id != -1)
        m_Level.StopCustomSound(id);
}

bool Level::AILevel::SwitchSound(const char* name, bool on)
{
    return name != nullptr && m_Level.PlayLevelSound(name, on, 0.0f);
}

const char* Level::AILevel::GetMissionName() const
{
    return m_Level.m_Name.Empty() ? nullptr : m_Level.m_Name.Get();
}

IWorld* Level::AILevel::GetWorld() const
{
    return m_Level.m_World;
}

void Level::AILevel::OnPlayerRemoved(BaseEntity* character)
{
    m_Level.UnlinkPlayerFromAI(character);
}

void Level::AILevel::DispatchAlertAction(int32_t kind, uint32_t group, uint32_t /*caller*/)
{
    const char* function = kind == 2 ? "OnAlert" : kind == 3 ? "OnFinishAlert" : nullptr;
    if (function == nullptr || g_ScriptMgr == nullptr)
        return;
    ScriptLock lock;
    g_ScriptMgr->SetCurrentTable("Level");
    if (g_ScriptMgr->HasFunction(function))
    {
        const ScriptValue value = ScriptValue::Int(int32_t(group));
        g_ScriptMgr->CallFunction(function, &value, 1, nullptr, 0);
    }
    g_ScriptMgr->SetCurrentTable(nullptr);
}

} // namespace Vesk::kavrel
