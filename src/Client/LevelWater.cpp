// Water zones: boxes of water the script adds. The camera is kept above them, and characters that
// fall in are marked, tinted (the steered player), told to the AI and heard splashing.
#include "AI/AI_IManager.h"
#include "Client/BaseActor.h"
#include "Client/BaseCombatActor.h"
#include "Client/ClientSystem.h"
#include "Client/Level.h"
#include "Client/SoundManager.h"
#include "UI/ConVar.h"

namespace Vesk::kavrel
{

namespace
{

constexpr float kCameraAboveWater = 7.0f;
constexpr float kSplashBelowTop = 1.0f;
constexpr uint32_t kSoundGroupBody = 5;

bool Inside(const Box3& box, const Vector3& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

} // namespace

void Level::AddWaterZone(const Box3& box, uint8_t flags)
{
    WaterZone zone;
    zone.box = box;
    zone.flags = flags;
    m_WaterZones.Add(zone);
}

bool Level::KeepCameraAboveWater(CameraObject& camera)
{
    Vector3 position;
    if (!camera.GetPosition(position))
        return false;
    for (int32_t i = 0; i < m_WaterZones.Size(); ++i)
    {
        const Box3& box = m_WaterZones[i].box;
        if (!Inside(box, position))
            continue;
        const float height = box.max.y + kCameraAboveWater;
        if (height == position.y)
            return false;
        position.y = height;
        // Not yet: cameras that look at a target keep their direction to it; the view keeps its
        // direction and only its place changes.
        camera.GetCamera()->SetPosition(position);
        return true;
    }
    return false;
}

void Level::UpdateWaterZones()
{
    BaseActor* player = m_Player != nullptr ? static_cast<BaseActor*>(m_Player) : nullptr;
    const bool playerWasInWater = player != nullptr && (player->m_StateFlags & kInWaterFlag) != 0;
    if (player != nullptr)
        player->m_StateFlags &= ~kInWaterFlag;
    for (int32_t z = 0; z < m_WaterZones.Size(); ++z)
    {
        const WaterZone& zone = m_WaterZones[z];
        if ((zone.flags & WaterZone::FLAG_CAMERA_ONLY) != 0)
            continue;
        // Not yet: the world's query of the characters in a box; the level's characters stand by
        // their model node's place.
        for (ListStruct* l = m_Actors.BeginIt; l != nullptr; l = l->NextIt)
        {
            auto* actor = static_cast<BaseActor*>(static_cast<ObjectClass*>(l));
            const Vector3 at = actor->GetModelNode().m_Position;
            if ((actor->m_StateFlags & kInWaterFlag) != 0 || !Inside(zone.box, at))
                continue;
            actor->m_StateFlags |= kInWaterFlag;
            const bool steered = actor == player;
            if (steered &&
                !(!actor->HasFlag(BaseActor::F_DISABLED) && (zone.flags & WaterZone::FLAG_DROWNS) == 0) &&
                !cl_superman.GetBool())
            {
                m_ScreenTint[0] = 0.0f;
                m_ScreenTint[1] = 0.75f;
                m_ScreenTint[2] = 1.0f;
            }
            // Not yet: the torso hits of the fall (characters take no hits yet).
            if ((zone.flags & WaterZone::FLAG_TELL_AI) != 0 && m_AI != nullptr)
                m_AI->PostMessage(ai::MSG_DISAPPEAR_ENTITY, actor,
                                  reinterpret_cast<const void*>(uintptr_t(1)));
            if (steered && playerWasInWater)
                continue;
            // Not yet: the splash effect and the character's physics at rest.
            const Vector3 splash(at.x, zone.box.max.y - kSplashBelowTop, at.z);
            if (g_sgSoundMgr != nullptr)
            {
                const SoundEffectId id =
                    g_sgSoundMgr->FindEffect("body_fallwater", kSoundGroupBody, uint32_t(-1));
                if (id != SOUND_EFFECT_NONE)
                    g_sgSoundMgr->PlayEffect(id, &splash);
            }
        }
    }
}

} // namespace Vesk::kavrel
