// Water zones: boxes of water the script adds. The camera is kept above them, and characters that
// fall in are marked, hurt, tinted (the steered player), told to the AI, seen and heard
// splashing, and their physics is put to rest.
#include "Client/app/ClientSystem.h"
#include "Client/app/Level.h"
#include "World/VmfNode.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/SoundManager.h"
#include "Core/BufString.h"
#include "EffectSystem/EffectManager.h"
#include "UI/ConVar.h"
#include "Visibility/Camera.h"
#include "Visibility/QuadTree.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"

#include <algorithm>

namespace Vesk::kavrel
{

namespace
{

constexpr float kCameraAboveWater = 7.0f;
constexpr float kSplashBelowTop = 1.0f;
constexpr uint32_t kSoundGroupBody = 5;
// The hit a fall into water deals: to the torso, kind 5, amount 2, force 6000.
constexpr uint32_t kTorsoZone = 0x544F5253; // 'TORS'
constexpr uint32_t kWaterHitKind = 5;
constexpr float kWaterHitAmount = 2.0f;
constexpr float kWaterHitForce = 6000.0f;
// The world is asked for this many characters in a zone at most, by their nodes' class.
constexpr int32_t kMaxCharactersInZone = 256;
constexpr int32_t kCharacterNodeMask = 4;

bool Inside(const Box3& box, const Vector3& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

bool Overlap(const Box3& a, const Box3& b)
{
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

// The character's box in the world: its model node's, or its place while the node has none.
Box3 BoxOf(BaseActor& actor)
{
    const VmfNode& node = Characters().ModelNodeOf(actor);
    const Box3& box = node.m_WorldBox;
    if (box.max.x > box.min.x || box.max.y > box.min.y || box.max.z > box.min.z)
        return box;
    return Box3{node.m_Position, node.m_Position};
}

// The water splash at the point, made by the effect manager and handed to the world.
void StartSplash(IWorld* world, const Vector3& at)
{
    if (world == nullptr || g_sgEffectMgr == nullptr)
        return;
    Matrix4 placement = Matrix4::IDENTITY;
    placement.SetTranslationPart(at);
    if (IEffect* effect = g_sgEffectMgr->CreateEffectByID(StringToFourCC("WPLM"), &placement, nullptr))
        world->AddEffect(effect, 0);
}

// Where a character's fall into the zone splashes: under its box's centre, 1 below the top.
Vector3 SplashPoint(const Box3& character, const Box3& zone)
{
    return Vector3(0.5f * (character.min.x + character.max.x), zone.max.y - kSplashBelowTop,
                   0.5f * (character.min.z + character.max.z));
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
        Camera* view = camera.GetCamera();
        view->SetPosition(position);
        // A view that looks at a point keeps looking at it from the new place; a free view keeps
        // its direction.
        if (view->m_FreeAxes == 0)
        {
            Vector3 direction = view->m_Target - position;
            direction.NormalizeGetLength(view->m_TargetDistance);
            if (view->m_TargetDistance > 0.0f)
                view->m_Direction = direction;
        }
        return true;
    }
    return false;
}

void Level::UpdateWaterZones()
{
    BaseActor* player = CharacterOf(m_Player);
    const bool playerWasInWater = player != nullptr && Characters().IsInWater(*player);
    if (player != nullptr)
        Characters().SetInWater(*player, false);
    // The characters in a zone are those the world's box query finds by their nodes' class.
    ITraceCollision* trace = m_World != nullptr ? m_World->GetTraceContext(0) : nullptr;
    if (trace == nullptr)
        return;
    QTreeData* found[kMaxCharactersInZone];
    for (int32_t z = 0; z < m_WaterZones.Size(); ++z)
    {
        const WaterZone& zone = m_WaterZones[z];
        if ((zone.flags & WaterZone::FLAG_CAMERA_ONLY) != 0)
            continue;
        const int32_t count = std::clamp(
            trace->CollectNodes(zone.box, found, kMaxCharactersInZone, kCharacterNodeMask, 0, nullptr), 0,
            kMaxCharactersInZone);
        for (int32_t i = 0; i < count; ++i)
        {
            // A node of the class that is none of the level's characters is passed over.
            BaseActor* actor = found[i] != nullptr ? FindActorByNode(found[i]->m_Owner) : nullptr;
            if (actor == nullptr)
                continue;
            const ILevelCharacters& characters = Characters();
            if (characters.IsInWater(*actor))
                continue;
            characters.SetInWater(*actor, true);
            const bool steered = actor == player;
            // A living player in water he does not drown in only splashes.
            const bool onlySplash =
                steered && !characters.IsDisabled(*actor) && (zone.flags & WaterZone::FLAG_DROWNS) == 0;
            if (!onlySplash)
            {
                if (steered && !cl_superman.GetBool())
                {
                    m_ScreenTint[0] = 0.0f;
                    m_ScreenTint[1] = 0.75f;
                    m_ScreenTint[2] = 1.0f;
                }
                // The fall's torso hit; a ragdoll not yet killed by it takes it once more.
                if (!(characters.IsDisabled(*actor) && characters.HasRagdoll(*actor)))
                {
                    characters.Damage(*actor, kTorsoZone, kWaterHitKind, kWaterHitAmount, kWaterHitForce,
                                      nullptr, nullptr, 0);
                    if (characters.HasRagdoll(*actor) && !characters.IsDead(*actor))
                        characters.Damage(*actor, kTorsoZone, kWaterHitKind, kWaterHitAmount, kWaterHitForce,
                                          nullptr, nullptr, 0);
                }
                if ((zone.flags & WaterZone::FLAG_TELL_AI) != 0 && m_AI != nullptr)
                    m_AI->PostMessage(ai::MSG_DISAPPEAR_ENTITY, EntityOfCharacter(actor),
                                      reinterpret_cast<const void*>(uintptr_t(1)));
            }
            if (steered && playerWasInWater)
                continue;
            const Vector3 splash = SplashPoint(BoxOf(*actor), zone.box);
            StartSplash(m_World, splash);
            characters.PutPhysicsToRest(*actor);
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

bool Level::SplashIfInWater(BaseActor* actor)
{
    if (actor == nullptr)
        return false;
    const Box3 box = BoxOf(*actor);
    for (int32_t z = 0; z < m_WaterZones.Size(); ++z)
        if (Overlap(m_WaterZones[z].box, box))
        {
            StartSplash(m_World, SplashPoint(box, m_WaterZones[z].box));
            return true;
        }
    return false;
}

} // namespace Vesk::kavrel
