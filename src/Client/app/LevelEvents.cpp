// The world's events as the level hears them (a breakable object broke or was struck, a light
// was switched, a character jumped), and a player character killed.
#include <cstdio>
#include <cstring>

#include "Client/app/Level.h"
#include "World/VmfNode.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/LevelItems.h"
#include "Client/app/SoundManager.h"
#include "Core/Log.h"
#include "Script/ScriptManager.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "UI/UIServer.h"
#include "World/INodePhysicsController.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t Code(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

// What the AI hears with a breaking object.
struct BreakSoundInfo
{
    uint32_t flags = 8;
    float value = 0.0f;
    uint32_t condition = 0;
};

constexpr uint32_t kSoundGroupItem = 4;
constexpr uint32_t kSoundTypeBreak = 8;
constexpr float kStrikeSpeed = 30.0f;

// A moving item struck a breakable object: one point of damage along its motion when it flies as
// a body fast enough, if it is an item that breaks what it strikes.
void OnObjectStruck(IWorld* world, const WorldStrike* strike)
{
    const ILevelItems* items = GetLevelItems();
    if (world == nullptr || strike == nullptr || strike->Node == nullptr || items == nullptr ||
        !items->BreaksWhatItStrikes(strike->Node))
        return;
    INodeController* controller = strike->Node->GetController(0);
    if (controller == nullptr || controller->GetClassID() != int32_t(NODECTRL_CLASSID_PHYSICS_BODY))
        return;
    Vector3 motion;
    static_cast<INodePhysicsController*>(controller)->GetLinearVelocity(motion);
    if (motion.GetLength() < kStrikeSpeed)
        return;
    world->AdvanceObjectTimer(strike->Object, 1.0f, &motion);
}

} // namespace

void Level::OnMessage(uint32_t message, void* sender, uint32_t value)
{
    // As the world sends them: the object (or an address) first, the small value second.
    switch (message)
    {
    case Code("EXTS"):
        OnObjectBroken(value, reinterpret_cast<uintptr_t>(sender));
        return;
    case Code("LHSW"):
    {
        // A light switched: the AI hears of it (not while a saved game restores the switches).
        if (m_AI == nullptr || m_Restoring || m_World == nullptr)
            return;
        const WorldObject object = WorldObject(reinterpret_cast<uintptr_t>(sender));
        ai::SwitchLightInfo info;
        info.lightId = m_World->GetObjectID(object);
        info.pNode = sender;
        // The object's position, moved by the AI point its switch keeps when it has one.
        m_World->GetObjectPlacement(object, &info.position, nullptr, nullptr);
        if (auto* terrain = dynamic_cast<TerrainWorld*>(m_World);
            terrain != nullptr && terrain->QueryObjectState(object, 4, nullptr))
            if (const auto* offset = static_cast<const Vector3*>(terrain->GetObjectSwitchData(object)))
                info.position = info.position + *offset;
        m_AI->PostMessage(ai::MSG_SWITCH_LIGHT, value != 0 ? reinterpret_cast<BaseEntity*>(1) : nullptr,
                          &info);
        return;
    }
    case Code("EXCL"):
        OnObjectStruck(m_World, static_cast<const WorldStrike*>(sender));
        return;
    case Code("JUMP"):
    {
        // A character that jumps in water splashes.
        auto* actor = static_cast<BaseActor*>(sender);
        if (actor != nullptr && Characters().IsInWater(*actor))
            SplashIfInWater(actor);
        return;
    }
    default:
        return;
    }
}

void Level::OnObjectBroken(uint32_t material, uintptr_t objectOrPosition)
{
    // The radius that wakes the listeners: wide for glass, narrower for the rest.
    const bool wide = material == Code("GLAS") || material == Code("SCRG") || material == Code("VEHG");
    const float radius = wide ? 125.0f : 60.0f;
    Vector3 position(0.0f, 0.0f, 0.0f);
    const WorldObject object = WorldObject(objectOrPosition);
    if (material == Code("VEHG"))
    {
        if (objectOrPosition != 0)
            std::memcpy(&position, reinterpret_cast<const void*>(objectOrPosition), sizeof(float) * 3);
        material = Code("GLAS");
    }
    else if (m_World != nullptr)
    {
        m_World->GetObjectPlacement(object, &position, nullptr, nullptr);
    }
    // The AI hears the break, unless it is a scripted object's.
    if (material != Code("SCRG") && m_AI != nullptr)
    {
        const BreakSoundInfo info;
        m_AI->AddSoundEventEx(position, radius, kSoundTypeBreak, &info);
    }
    // The material's sound, looked up once.
    if (g_sgSoundMgr != nullptr && material != 0)
    {
        uint32_t effect = SOUND_EFFECT_NONE;
        if (material == m_LastBreakMaterial)
            effect = m_LastBreakEffect;
        else if (auto it = m_BreakSounds.find(material); it != m_BreakSounds.end())
            effect = it->second;
        else
        {
            char name[8];
            FourCCToString(material, name, sizeof(name));
            effect = g_sgSoundMgr->FindEffect(name, kSoundGroupItem, uint32_t(-1));
            if (effect == SOUND_EFFECT_NONE)
                effect = g_sgSoundMgr->FindEffect(name, uint32_t(-1), uint32_t(-1));
            m_BreakSounds[material] = effect;
        }
        m_LastBreakMaterial = material;
        m_LastBreakEffect = effect;
        if (effect != SOUND_EFFECT_NONE)
            g_sgSoundMgr->PlayEffect(effect, &position);
    }
    // A scripted object's break goes to the level script.
    if (material == Code("SCRG") && g_ScriptMgr != nullptr)
    {
        char id[8];
        FourCCToString(m_World != nullptr ? m_World->GetObjectID(object) : 0xFFFFFFFFu, id, sizeof(id));
        const ScriptValue argument = ScriptValue::String(id);
        ScriptLock lock;
        g_ScriptMgr->SetCurrentTable("Level");
        g_ScriptMgr->CallFunction("OnExplodeBrush", &argument, 1, nullptr, 0);
        g_ScriptMgr->SetCurrentTable(nullptr);
    }
}

INode* Level::PlayerModelNode() const
{
    return m_Player != nullptr ? &Characters().ModelNodeOf(*CharacterOf(m_Player)) : nullptr;
}

void Level::OnPlayerActorKilled(BaseActor* actor)
{
    if (actor == nullptr)
        return;
    if (actor == CharacterOf(m_Player))
    {
        AddTimer(Code("PLRD"), nullptr, 2.0f, false, nullptr);
        m_MissionEnded = true;
        PlayLevelSound("mission_failed", 1);
        return;
    }
    const char* name =
        ui::g_sgUI != nullptr ? ui::g_sgUI->GetLocalString(Characters().IdOf(*actor)) : nullptr;
    if (name == nullptr || *name == 0)
        name = "PLAYER";
    const char* killed = ui::g_sgUI != nullptr ? ui::g_sgUI->GetLocalString(Code("PLRD")) : nullptr;
    char message[256];
    if (killed != nullptr && *killed != 0)
        std::snprintf(message, sizeof(message), "%s IS KILLED", name);
    else
        std::snprintf(message, sizeof(message), "%s", name);
    FailMission(-1, message);
}

} // namespace Vesk::kavrel
