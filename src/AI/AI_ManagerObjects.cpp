// The manager's side of the AI objects and players: the players it makes for the level's player
// characters, the plain objects it hands to the objects manager as entities appear and go, and
// the messages that act on a player.
#include <new>

#include "AI/AI_Alloc.h"
#include "AI/AI_Manager.h"
#include "AI/AI_ObjectsManager.h"
#include "AI/AI_Player.h"
#include "Client/BaseEntity.h"
#include "Core/AssertText.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

using utility::Variant;

// Walks the whole array instead of stopping at m_NumPlayers, so a player in a later slot is
// released too. Each slot is nulled after its release, which makes a second call harmless and lets
// the loops over m_NumPlayers skip it.
void Manager::ReleasePlayers()
{
    for (uint32_t i = 0; i < MAX_PLAYERS; ++i)
        if (m_Player[i] != nullptr)
        {
            utility::delete_static<Player>(m_Player[i]);
            m_Player[i] = nullptr;
        }
    m_NumSpawnPlayer = 0;
}

BaseEntity* Manager::GetPlayerEntity(const Player* player) const
{
    return player != nullptr ? player->GetActorEntity() : nullptr;
}

// Gives 0 for a null player, so callers read 0 as no player.
uint32_t Manager::GetPlayerUniqueId(const Player* player) const
{
    return player != nullptr ? player->GetUniqueId() : 0;
}

// The conversion to the base class happens here, where Player is a complete type; null stays null.
Object* Manager::GetPlayerObject(Player* player) const
{
    return player;
}

Object* Manager::FindObjectOf(BaseEntity* entity, bool* isBody) const
{
    // The slot may hold a component of another class, in which case the cast gives null and the
    // lookup finds nothing.
    auto* objects = dynamic_cast<ObjectsManager*>(m_Components[COMPONENT_OBJECTS_MANAGER]);
    Object* object = objects != nullptr ? objects->FindObjectByEntity(entity) : nullptr;
    // isBody is optional. When it is given it is always written, false if no object was found.
    if (isBody != nullptr)
        *isBody = object != nullptr && object->IsBody();
    return object;
}

// Finds the player by comparing addresses and never follows the subject's pointer, so an address
// that matches no current player just gives null.
Player* Manager::PlayerOfSubject(const Variant& subject) const
{
    if (subject.Type != Variant::VARIANT_TYPE_OBJECT || subject.GetPointer() == nullptr)
        return nullptr;
    // Both bounds are needed: the count may not lead past the array. The player is converted to
    // Object before the comparison because the subject carries the address of the Object part,
    // which may differ from that of the whole player.
    for (uint32_t i = 0; i < m_NumPlayers && i < MAX_PLAYERS; ++i)
        if (m_Player[i] != nullptr && static_cast<const void*>(static_cast<Object*>(m_Player[i])) == subject.GetPointer())
            return m_Player[i];
    return nullptr;
}

// Returns true for each message listed here, even when it is refused or has no effect, and false
// for the others. The refusals leave the switch with break, not return, so that they still reach
// the release of the payloads at the end.
bool Manager::HandleObjectMessage(Message& message)
{
    auto* objects = dynamic_cast<ObjectsManager*>(m_Components[COMPONENT_OBJECTS_MANAGER]);
    switch (message.msgId)
    {
    case MSG_APPEAR_ENTITY:
    case MSG_DISAPPEAR_ENTITY:
    {
        // The entity comes as a bare address: only one that exists is followed.
        auto* entity = static_cast<BaseEntity*>(message.subject.GetPointer());
        if (objects == nullptr || !BaseEntity::IsLiveEntity(entity))
        {
            LogPrintf("WARNING: AI message %u names no entity", message.msgId);
            break;
        }
        if (message.msgId == MSG_APPEAR_ENTITY)
        {
            const uint32_t type = message.data.GetDWORD();
            // The range test must stay first: it stops GetInfo from being asked about a type
            // outside the table. Types marked F_MANUALMANAGE are refused as well.
            if (type >= Object::OBJECT_TYPE_LAST || (objects->GetInfo(type).flags & ObjectsManager::F_MANUALMANAGE) != 0)
                LogPrintf("WARNING: AI message %u: object type <%u> is not made here", message.msgId, type);
            else
                objects->GetObject(type, entity);
        }
        else
            objects->RemoveObject(entity);
        break;
    }
    case MSG_BEGIN_CHANGE_CLOTH:
    case MSG_END_CHANGE_CLOTH:
    case MSG_PLAYER_SET_WEAR_FORM:
    case MSG_START_DECAMOUFLAGE_ACTION:
    case MSG_FINISH_DECAMOUFLAGE_ACTION:
    case MSG_BEGIN_LOCKPICK:
    case MSG_END_LOCKPICK:
    case MSG_BEGIN_WAIT:
    case MSG_END_WAIT:
    {
        // Only one of this manager's players is acted on.
        Player* player = PlayerOfSubject(message.subject);
        if (player == nullptr)
            break;
        switch (message.msgId)
        {
        case MSG_BEGIN_CHANGE_CLOTH:
            // Begin acts only while the flag is clear and end only while it is set, so an end
            // without a running change does nothing.
            if ((player->GetFlags() & Player::F_CHANGING_CLOTH) == 0)
                player->BeginChangeCloth();
            break;
        case MSG_END_CHANGE_CLOTH:
            if ((player->GetFlags() & Player::F_CHANGING_CLOTH) != 0)
                player->EndChangeCloth();
            break;
        case MSG_PLAYER_SET_WEAR_FORM:
            player->SetForm(message.data.GetDWORD());
            break;
        case MSG_START_DECAMOUFLAGE_ACTION:
            // The variant's type, the pointer and the length are checked before the downcast,
            // since info may be read only if the payload really has the size of DC_InfoMData.
            if (MsgData* data = message.data.Type == Variant::VARIANT_TYPE_MSG_DATA ? message.data.GetMsgData() : nullptr;
                data != nullptr && data->szLength == sizeof(DC_InfoMData))
                player->AddAction(static_cast<DC_InfoMData*>(data)->info);
            break;
        case MSG_FINISH_DECAMOUFLAGE_ACTION:
            player->RemoveAction(message.data.GetDWORD());
            break;
        case MSG_BEGIN_LOCKPICK:
            player->BeginLockPick();
            break;
        case MSG_END_LOCKPICK:
            player->EndLockPick(message.data.GetDWORD());
            break;
        case MSG_BEGIN_WAIT:
            player->BeginWait();
            break;
        // Only MSG_END_WAIT gets here, as the other eight messages of the outer list have their
        // own case. A message added to that list needs its own case too, or it would end a wait.
        default:
            player->EndWait();
            break;
        }
        break;
    }
    case MSG_HUD_SCREEN:
    {
        // A subject that names none of this manager's players gives null, and the flag then
        // changes for every player.
        Player* only = PlayerOfSubject(message.subject);
        const bool on = message.data.GetBool();
        for (uint32_t i = 0; i < m_NumPlayers && i < MAX_PLAYERS; ++i)
            if (Player* p = m_Player[i]; p != nullptr && (only == nullptr || only == p))
                p->SetFlags(on ? p->GetFlags() | Player::F_SCRIPT_MARK : p->GetFlags() & ~Player::F_SCRIPT_MARK);
        break;
    }
    default:
        return false;
    }
    // The payloads are released once, after their last use above. An unlisted message returns
    // earlier and keeps its payloads.
    ReleasePayloads(message);
    return true;
}

} // namespace Vesk::kavrel::ai
