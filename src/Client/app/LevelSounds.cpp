// The level's sounds: impact sounds of the physics contacts (one per distinct place and moment,
// at most 14 within 0.8 s, louder with the strength of the impact; the characters and items the
// contacts belong to have them first), the sounds placed in the level with their normal and alarm
// sets, the sounds scripts start by name, and the listener that follows the camera.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <mutex>
#include <vector>

#include "Audio/AudioServer.h"
#include "Client/app/ClientSystem.h"
#include "Client/app/Level.h"
#include "Client/app/LevelWaterFilters.h"
#include "Client/app/SoundManager.h"
#include "Client/app/SurfaceMaterial.h"
#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "UI/ConVar.h"
#include "World/INode.h"
#include "World/IWorld.h"
#include "TerrainWorld/TWorldCollisionRecords.h"
#include "TerrainWorld/TWorldPhysicsManager.h"

namespace Vesk::kavrel
{

namespace
{

constexpr float kMinImpactStrength = 5.0f;
constexpr float kSlotLifetime = 0.8f;  // a slot is free again after this
constexpr float kSameImpactTime = 0.15f; // a sound this young ...
constexpr float kSameImpactDistanceSq = 0.01f; // ... this near makes a contact the same impact
constexpr uint32_t kSoundGroupItem = 4;
constexpr uint32_t kNoBrush = 0xFFFFFFFFu;

// The node of the brush a placed sound is connected to: its second effect value names the
// brush. Null without one, and with a warning when the world has no node of that name.
INode* ConnectedBrushNode(IWorld* world, const Level::LevelSound& sound)
{
    const uint32_t id = sound.effects[1];
    if (id == kNoBrush || id == 0 || world == nullptr)
        return nullptr;
    const WorldObject object = world->FindObjectByID(id);
    INode* node = object != 0 && object != VESK_INVALID && object != VESK_INVALID_PTR
                      ? world->ObjectToNode(object)
                      : nullptr;
    if (node == nullptr)
    {
        char text[8];
        FourCCToString(id, text, sizeof(text));
        LogWarning("WARNING: Can't find connected brush <%s>", text);
    }
    return node;
}

} // namespace

float Level::ImpactSoundVolume(float strength)
{
    if (strength <= kMinImpactStrength)
        return 0.0f;
    const float volume = std::pow((strength - kMinImpactStrength) / 45.0f, 1.3f);
    return (volume < 1.0f ? volume : 1.0f) * 0.5f;
}

bool Level::TakeImpactSlot(float time, const Vector3& position)
{
    for (int32_t i = 0; i < MAX_PHYSICS_SOUND_EFFECTS; ++i)
    {
        const float age = time - m_PhysicsSoundTimes[i];
        if (m_PhysicsSoundTimes[i] > 0.0f && age < kSameImpactTime)
        {
            const Vector3 d = m_PhysicsSoundPositions[i] - position;
            if (d.x * d.x + d.y * d.y + d.z * d.z < kSameImpactDistanceSq)
                return false;
        }
    }
    for (int32_t i = 0; i < MAX_PHYSICS_SOUND_EFFECTS; ++i)
    {
        if (m_PhysicsSoundTimes[i] > 0.0f && time - m_PhysicsSoundTimes[i] > kSlotLifetime)
            m_PhysicsSoundTimes[i] = -1.0f;
        if (m_PhysicsSoundTimes[i] <= 0.0f)
        {
            m_PhysicsSoundTimes[i] = time;
            m_PhysicsSoundPositions[i] = position;
            return true;
        }
    }
    return false; // all 14 busy
}

uint32_t Level::FindImpactSound(const PhysicsCollisionInfo& contact)
{
    const char* first = contact.SourceSoundTag;
    if (g_sgSoundMgr == nullptr || first == nullptr || *first == 0)
        return SOUND_EFFECT_NONE;
    // The second side: its sound tag, the surface it was touched on (the world's faces point at
    // the game's surface descriptions), the physics material it is made of (a private parameter
    // block has no name), then the ground.
    const auto* surface = static_cast<const SurfaceDesc::Material*>(contact.DestSurface);
    const PhysicsMaterialParams* material = contact.DestMaterial;
    const auto* named =
        material != nullptr ? static_cast<const TPhysicsManager::Material*>(material->Owner) : nullptr;
    const char* const others[] = {contact.DestSoundTag, surface != nullptr ? surface->m_Name : nullptr,
                                  named != nullptr ? named->Name.Get() : nullptr, "ground"};
    const char* tried = nullptr;
    for (const char* other : others)
    {
        if (other == nullptr || *other == 0 || (tried != nullptr && std::strcmp(tried, other) == 0))
            continue;
        tried = other;
        char name[160];
        std::snprintf(name, sizeof(name), "%s_impact_%s", first, other);
        if (m_LastImpactSoundName == name)
            return uint32_t(m_LastImpactSoundId);
        const SoundEffectId id = g_sgSoundMgr->FindEffect(name, kSoundGroupItem, uint32_t(-1));
        if (id != SOUND_EFFECT_NONE)
        {
            m_LastImpactSoundName = name;
            m_LastImpactSoundId = int32_t(id);
            return id;
        }
    }
    return SOUND_EFFECT_NONE;
}

void Level::OnCollisions(const PhysicsCollisionInfo* records, int32_t count)
{
    DeliverActorContacts(records, count);
    DeliverItemContacts(records, count);
    if (records == nullptr || g_sgSoundMgr == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        const PhysicsCollisionInfo& contact = records[i];
        if (contact.NormRelVelocity < kMinImpactStrength)
            continue;
        const uint32_t sound = FindImpactSound(contact);
        if (sound == SOUND_EFFECT_NONE || !TakeImpactSlot(m_Time, contact.Position))
            continue;
        SoundPlayParams params;
        params.Volume = ImpactSoundVolume(contact.NormRelVelocity);
        g_sgSoundMgr->PlayEffectEx(sound, &contact.Position, params);
    }
}

} // namespace Vesk::kavrel

// ---- the level's placed sounds --------------------------------------------------------------

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t kSoundStartsWithLevel = 0x1;
constexpr uint32_t kSoundNormal = 0x80;
constexpr uint32_t kSoundAlarm = 0x100;
constexpr uint32_t kSoundStartRequested = 0x400;
constexpr uint32_t kSoundSkipStart = 0x800;

} // namespace

const SM_SoundEffectDesc* Level::DescOf(LevelSound& sound)
{
    if (sound.desc != nullptr)
        return sound.desc;
    auto* desc = new SM_SoundEffectDesc;
    desc->Name = sound.name;
    const char* names[64];
    int32_t count = 0;
    for (uint32_t i = 0; i < sound.numNames && count < 64; ++i)
        names[count++] = sound.GetName(i);
    desc->SetAudioFiles(names, count);
    desc->MinDistance = sound.minDistance;
    desc->MaxDistance = sound.maxDistance;
    desc->Region = sound.extent;
    desc->Flags = sound.effectFlags;
    desc->Volume = sound.volume;
    desc->Finish();
    sound.desc = desc;
    return desc;
}

bool Level::IsLevelSoundPlaying(LevelSound& sound)
{
    // A sound that ended by itself is silent again, so it can be started once more.
    if (sound.handle != -1 && (g_sgSoundMgr == nullptr || !g_sgSoundMgr->IsEffectValid(uint32_t(sound.handle))))
        sound.handle = -1;
    return sound.handle != -1;
}

bool Level::StartLevelSound(LevelSound& sound, float volume, float fadeIn)
{
    SoundManager* sounds = g_sgSoundMgr;
    if (sounds == nullptr || sound.numNames == 0)
        return false;
    // A sound connected to a brush plays on the brush's node (a fade-in starts where the node
    // stands), any other at its emitter. A sound that names a water filter plays through the
    // filters' table: its frame callback takes the volume the level publishes for it each frame,
    // starting with its filter's factor where it starts.
    ISoundEffectFx* filter = SoundEffectFxOf(sound);
    const SM_SoundEffectDesc* desc = DescOf(sound);
    INode* node = ConnectedBrushNode(m_World, sound);
    const Vector3 at = node != nullptr ? node->GetWorldPosition() : sound.position;
    SoundFilterTable& table = SoundFilterTable::Instance();
    if (sound.filterArgument != -1)
        table.Close(sound.filterArgument);
    sound.filterArgument =
        filter != nullptr ? table.Open(this, desc->Volume, filter->GetVolumeFactor(at)) : -1;
    SoundPlayParams params;
    if (sound.filterArgument != -1)
    {
        params.FrameCallback = &table;
        params.FrameArgument = sound.filterArgument;
    }
    SoundEffectHandle handle = SOUND_EFFECT_NONE;
    if (fadeIn > 0.0f)
        handle = sounds->PlayDescFadeIn(desc, &at, fadeIn, &params);
    else
    {
        params.Volume = volume;
        handle = sounds->PlayDescOnNode(desc, node, &sound.position, params);
    }
    sound.handle = handle == SOUND_EFFECT_NONE ? -1 : int32_t(handle);
    if (sound.handle == -1 && sound.filterArgument != -1)
    {
        table.Close(sound.filterArgument);
        sound.filterArgument = -1;
    }
    return sound.handle != -1;
}

void Level::StopLevelSound(LevelSound& sound)
{
    if (sound.handle != -1 && g_sgSoundMgr != nullptr)
        g_sgSoundMgr->StopEffect(uint32_t(sound.handle));
    sound.handle = -1;
    if (sound.filterArgument != -1)
    {
        SoundFilterTable::Instance().Close(sound.filterArgument);
        sound.filterArgument = -1;
    }
}

void Level::StartLevelSounds()
{
    const bool alarm = (m_Flags & FLAG_ALARM_SOUNDS) != 0;
    for (int32_t i = 0; i < m_NumSounds; ++i)
    {
        LevelSound& s = m_Sounds[i];
        if (IsLevelSoundPlaying(s))
            continue;
        if ((s.flags & kSoundStartRequested) != 0)
            s.flags &= ~kSoundStartRequested;
        else
        {
            if ((s.flags & kSoundStartsWithLevel) == 0 && !(alarm && (s.flags & kSoundAlarm) != 0))
                continue;
            if ((s.flags & kSoundSkipStart) != 0)
            {
                s.flags &= ~kSoundSkipStart;
                continue;
            }
            if (alarm ? (s.flags & kSoundNormal) != 0 : (s.flags & kSoundAlarm) != 0)
                continue;
        }
        StartLevelSound(s, s.volume, 0.0f);
    }
    m_SoundStartCountdown = -1;
}

void Level::EnableAlarmSounds(bool on)
{
    if (((m_Flags & FLAG_ALARM_SOUNDS) != 0) == on)
        return;
    if (on)
        m_Flags |= FLAG_ALARM_SOUNDS;
    else
        m_Flags &= ~FLAG_ALARM_SOUNDS;
    if (g_sgSoundMgr == nullptr)
        return;
    for (int32_t i = 0; i < m_NumSounds; ++i)
    {
        LevelSound& s = m_Sounds[i];
        const bool playing = IsLevelSoundPlaying(s);
        const uint32_t stops = on ? kSoundNormal : kSoundAlarm;
        if (playing && (s.flags & stops) != 0)
            StopLevelSound(s);
        else if (!playing && (on ? (s.flags & kSoundAlarm) != 0
                                 : (s.flags & (kSoundNormal | kSoundStartsWithLevel)) ==
                                       (kSoundNormal | kSoundStartsWithLevel)))
            StartLevelSound(s, s.volume, 0.0f);
    }
}

int32_t Level::FindLevelSound(const char* name) const
{
    if (name == nullptr)
        return -1;
    for (int32_t i = 0; i < m_NumSounds; ++i)
        if (std::strcmp(m_Sounds[i].name, name) == 0)
            return i;
    return -1;
}

bool Level::PlayLevelSound(const char* name, bool on, float volume)
{
    const int32_t index = FindLevelSound(name);
    if (index < 0)
        return false;
    LevelSound& s = m_Sounds[index];
    if (!on)
    {
        if (!IsLevelSoundPlaying(s))
            return false;
        StopLevelSound(s);
        return true;
    }
    if (m_Restoring)
    {
        s.flags |= kSoundStartRequested;
        return true;
    }
    if (IsLevelSoundPlaying(s))
        return true;
    return StartLevelSound(s, volume > 0.0f ? volume : s.volume, 0.0f);
}

// ---- custom sounds --------------------------------------------------------------------------

int32_t Level::NextCustomSoundId(int32_t id)
{
    // Counted in unsigned arithmetic: past the largest id the count goes on through the negative
    // values and starts again at 2 where it would reach -1.
    const int32_t next = int32_t(uint32_t(id) + 1u);
    if (next == -1)
    {
        LogWarning("WARNING: PlayCustomSound -> m_CustomSoundId overflow..");
        return 2;
    }
    return next;
}

int32_t Level::PlayCustomSound(const char* name, const Vector3* position, INode* node, float start)
{
    SoundManager* sounds = g_sgSoundMgr;
    if (sounds == nullptr)
        return -1;
    const int32_t index = FindLevelSound(name);
    if (index < 0 || m_Sounds[index].numNames == 0)
        return -1;
    SoundPlayParams params;
    params.Volume = 1.0f;
    const float startAt = start;
    if (start > 0.0f)
        params.StartPosition = &startAt;
    const SM_SoundEffectDesc* desc = DescOf(m_Sounds[index]);
    const SoundEffectHandle handle =
        node != nullptr ? sounds->PlayDescOnNode(desc, node, position, params) : sounds->PlayDesc(desc, position, params);
    if (handle == SOUND_EFFECT_NONE)
        return -1;
    CustomSound* record = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_CustomSoundLock);
        if (m_CustomSoundPool.Size() > 0)
        {
            record = m_CustomSoundPool[m_CustomSoundPool.Size() - 1];
            m_CustomSoundPool.Remove(m_CustomSoundPool.Size() - 1);
        }
        else
            record = new CustomSound;
        record->NextIt = record->PrevIt = nullptr;
        record->id = m_CustomSoundId;
        record->handle = int32_t(handle);
        SafeStrCopy(record->name, m_Sounds[index].name, sizeof(record->name));
        m_CustomSoundId = NextCustomSoundId(m_CustomSoundId);
        m_PlayingCustomSounds.AddTail(record);
    }
    sounds->SetEffectOwner(handle, uintptr_t(uint32_t(record->id)));
    sounds->SetEffectStopCallback(handle, &Level::OnCustomSoundStopped, this);
    return record->id;
}

Level::CustomSound* Level::FindCustomSound(int32_t id)
{
    for (ListStruct* l = m_PlayingCustomSounds.BeginIt; l != nullptr; l = l->NextIt)
        if (static_cast<CustomSound*>(l)->id == id)
            return static_cast<CustomSound*>(l);
    return nullptr;
}

void Level::StopCustomSound(int32_t id)
{
    if (id == -1)
        return;
    SoundEffectHandle handle = SOUND_EFFECT_NONE;
    {
        std::lock_guard<std::mutex> lock(m_CustomSoundLock);
        CustomSound* sound = FindCustomSound(id);
        if (sound == nullptr)
            return;
        if (g_sgSoundMgr == nullptr)
        {
            m_PlayingCustomSounds.Remove(sound);
            m_CustomSoundPool.Add(sound);
            return;
        }
        handle = uint32_t(sound->handle);
    }
    // Its end callback frees the record.
    g_sgSoundMgr->StopEffect(handle);
}

void Level::SetCustomSoundPosition(int32_t id, const Vector3& position)
{
    if (id == -1 || g_sgSoundMgr == nullptr)
        return;
    SoundEffectHandle handle = SOUND_EFFECT_NONE;
    {
        std::lock_guard<std::mutex> lock(m_CustomSoundLock);
        CustomSound* sound = FindCustomSound(id);
        if (sound == nullptr)
            return;
        handle = uint32_t(sound->handle);
    }
    g_sgSoundMgr->SetEffectPosition(handle, position, false);
}

void Level::OnCustomSoundFinished(SoundEffectHandle handle, int32_t id)
{
    std::lock_guard<std::mutex> lock(m_CustomSoundLock);
    for (ListStruct* l = m_PlayingCustomSounds.BeginIt; l != nullptr; l = l->NextIt)
    {
        auto* sound = static_cast<CustomSound*>(l);
        if (sound->id == id && uint32_t(sound->handle) == handle)
        {
            m_PlayingCustomSounds.Remove(sound);
            m_CustomSoundPool.Add(sound);
            return;
        }
    }
}

void Level::OnCustomSoundStopped(SoundEffectHandle handle, uintptr_t owner, void* level)
{
    if (level != nullptr)
        static_cast<Level*>(level)->OnCustomSoundFinished(handle, int32_t(uint32_t(owner)));
}

void Level::ReleaseCustomSounds()
{
    // The sounds forget the level first, outside the records' lock: a sound ending now calls
    // back under its own lock and then takes the records' one.
    std::vector<uint32_t> handles;
    {
        std::lock_guard<std::mutex> lock(m_CustomSoundLock);
        for (ListStruct* l = m_PlayingCustomSounds.BeginIt; l != nullptr; l = l->NextIt)
            handles.push_back(uint32_t(static_cast<CustomSound*>(l)->handle));
    }
    if (g_sgSoundMgr != nullptr)
        for (uint32_t handle : handles)
        {
            g_sgSoundMgr->SetEffectStopCallback(handle, nullptr, nullptr);
            g_sgSoundMgr->StopEffect(handle);
        }
    std::lock_guard<std::mutex> lock(m_CustomSoundLock);
    while (ListStruct* l = m_PlayingCustomSounds.BeginIt)
    {
        m_PlayingCustomSounds.Remove(l);
        delete static_cast<CustomSound*>(l);
    }
    for (int32_t i = 0; i < m_CustomSoundPool.Size(); ++i)
        delete m_CustomSoundPool[i];
    m_CustomSoundPool.Clear();
}

// ---- the listener ---------------------------------------------------------------------------

void Level::UpdateListener(float dt)
{
    CameraObject* camera = cl_camplayer.GetBool() ? m_ActiveCamera : &m_FreeCamera;
    SoundManager* sounds = g_sgSoundMgr;
    IAudioListener* listener = sounds != nullptr ? sounds->GetListener() : nullptr;
    if (camera == nullptr || listener == nullptr)
        return;
    // The camera's place.
    const Vector3* listenerAt = camera->GetListenerPosition();
    if (listenerAt == nullptr)
        return;
    const Vector3 position = *listenerAt;
    const Camera* view = camera->GetCamera();
    // The listener's velocity: none on the frame the camera changed.
    Vector3 velocity(0.0f, 0.0f, 0.0f);
    if (m_CameraChanged)
        m_CameraChanged = false;
    else if (dt > 0.000001f)
    {
        Vector3 last;
        listener->GetPosition(&last.x, &last.y, &last.z);
        velocity = (position - last) * (1.0f / dt);
    }
    // The room: the player's, unless the camera is away from him.
    WorldHandle room = AREA_NONE;
    if (m_World != nullptr)
    {
        // A camera away from the player takes the room of its own place.
        INode* node = !camera->IsListenerAtCamera() ? PlayerModelNode() : nullptr;
        room = node != nullptr && node->GetWorld() == m_World ? m_World->GetNodeArea(node)
                                                               : m_World->GetPointArea(position);
    }
    const bool inRoom = room != AREA_NONE && room != AREA_OUTSIDE;
    const int32_t acoustic = inRoom && m_World != nullptr ? int32_t(m_World->GetAreaParam(room)) : 0;
    // The listener takes the camera's place and orientation.
    {
        ScopedSpinLock busy(&listener->m_Busy);
        const Vector3& forward = view->GetDirection();
        const Vector3& up = view->GetUp();
        listener->SetOrientFront(forward.x, forward.y, forward.z);
        listener->SetOrientTop(up.x, up.y, up.z);
        listener->SetPosition(position.x, position.y, position.z);
        listener->SetVelocity(velocity.x, velocity.y, velocity.z);
        listener->m_RoomId = int32_t(room);
        if (listener->m_ReverbPreset != acoustic)
        {
            listener->m_Changed = 1;
            listener->m_ReverbPreset = acoustic;
        }
    }
    // The music follows the room; the listener's values go to the sound thread.
    MusicRoomRule(room);
    listener->Commit(true);
}

} // namespace Vesk::kavrel
