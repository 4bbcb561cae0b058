// The level's physics listener: reports queued as they come, handed to the script in the
// level's update.
#include "Client/app/LevelScriptPhysics.h"

#include "Client/app/Level.h"
#include "Client/app/LevelCharacters.h"
#include "World/VmfNode.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Script/ScriptManager.h"
#include "World/INode.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

// Indexed by Kind in Deliver, so the order here must stay that of the enum: CONTACT is 4 and finds
// "OnPhysicsContact".
const char* const kFunctions[] = {"OnPhysicsStarted", "OnPhysicsStopped", "OnPhysicsLocked",
                                  "OnPhysicsUnlocked", "OnPhysicsContact"};

// The identifier as the script sees it: up to four characters, none for 0.
void IdText(uint32_t id, char (&text)[8])
{
    text[0] = 0;
    if (id == 0)
        return;
    FourCCToString(id, text, sizeof(text));
}

} // namespace

// Gives 0 when there is no level, world, node or object, which IdText later turns into an empty
// string.
uint32_t ScriptPhysicsNotification::ObjectId(INode* node) const
{
    IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
    if (node == nullptr || world == nullptr)
        return 0;
    const WorldObject object = world->NodeToObject(node);
    // The world has more than one value for "no object", and each is caught before an identifier
    // is asked for.
    if (object == 0 || object == VESK_INVALID || object == VESK_INVALID_PTR)
        return 0;
    return world->GetObjectID(object);
}

void ScriptPhysicsNotification::Queue(Kind kind, INode* node, INode* other, float strength)
{
    if (node == nullptr)
    {
        // A report without its node has no object to name (the "node != NULL" rule).
        LogWarning("WARNING: A physics report without its node is dropped (node != NULL)");
        return;
    }
    Pending p{kind, ObjectId(node), 0, 0.0f};
    if (kind == CONTACT)
    {
        // Only a model counts; a character's model gives its identifier, anything else none.
        if (other == nullptr || other->GetClassID() != NODE_CLASSID_VMF)
            return;
        // The character is found by comparing the address of its model node with the touched node.
        // If none matches, p.other stays 0 and the contact is still queued.
        if (m_Level != nullptr)
            for (ListStruct* l = m_Level->m_Actors.BeginIt; l != nullptr; l = l->NextIt)
            {
                BaseActor* actor = CharacterOfObject(static_cast<ObjectClass*>(l));
                if (actor != nullptr && &Characters().ModelNodeOf(*actor) == other)
                {
                    p.other = Characters().IdOf(*actor);
                    break;
                }
            }
        p.strength = strength;
    }
    // The lock is taken after the lookups in the world, so it is held just for the check and the
    // push.
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Pending.size() >= kMaxPending)
    {
        // m_Overflowed limits the warning to one for each batch; Deliver resets it when it empties
        // the queue.
        if (!m_Overflowed)
            LogWarning("WARNING: More than %u physics reports in one update; the rest are dropped",
                       unsigned(kMaxPending));
        m_Overflowed = true;
        return;
    }
    m_Pending.push_back(p);
}

void ScriptPhysicsNotification::OnPhysicsStarted(INode* node, uintptr_t)
{
    Queue(STARTED, node, nullptr, 0.0f);
}

void ScriptPhysicsNotification::OnPhysicsStopped(INode* node, uintptr_t)
{
    Queue(STOPPED, node, nullptr, 0.0f);
}

void ScriptPhysicsNotification::OnPhysicsLocked(INode* node, uintptr_t)
{
    Queue(LOCKED, node, nullptr, 0.0f);
}

void ScriptPhysicsNotification::OnPhysicsUnlocked(INode* node, uintptr_t)
{
    Queue(UNLOCKED, node, nullptr, 0.0f);
}

void ScriptPhysicsNotification::OnPhysicsContact(INode* node, uintptr_t argument)
{
    Queue(CONTACT, node, reinterpret_cast<INode*>(argument), 0.0f);
}

void ScriptPhysicsNotification::OnPhysicsContactWith(INode* node, INode* other, float strength)
{
    Queue(CONTACT, node, other, strength);
}

int32_t ScriptPhysicsNotification::GetNumPending() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return int32_t(m_Pending.size());
}

void ScriptPhysicsNotification::Deliver()
{
    std::vector<Pending> reports;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // The swap empties the queue under the lock, and the scripts run after it is released. A
        // report that arrives during a call can then be queued for the next Deliver instead of
        // waiting on a mutex that is held.
        reports.swap(m_Pending);
        m_Overflowed = false;
    }
    // The reports were already taken from the queue, so without a script manager they are
    // discarded and not kept for later.
    if (reports.empty() || g_ScriptMgr == nullptr)
        return;
    // Held for the whole batch, since the current table set below has to stay in force for every
    // call.
    ScriptLock lock;
    g_ScriptMgr->SetCurrentTable("Level");
    for (const Pending& p : reports)
    {
        // The texts live in these buffers until the call returns, as the arguments refer to them.
        char source[8], other[8];
        IdText(p.source, source);
        IdText(p.other, other);
        if (p.kind == CONTACT)
        {
            const ScriptValue args[3] = {ScriptValue::String(source), ScriptValue::String(other),
                                         ScriptValue::Float(p.strength)};
            g_ScriptMgr->CallFunction(kFunctions[p.kind], args, 3, nullptr, 0);
        }
        else
        {
            const ScriptValue args[1] = {ScriptValue::String(source)};
            g_ScriptMgr->CallFunction(kFunctions[p.kind], args, 1, nullptr, 0);
        }
    }
    // The table is reset so that later calls do not look up their functions in "Level" by
    // accident.
    g_ScriptMgr->SetCurrentTable(nullptr);
}

} // namespace Vesk::kavrel
