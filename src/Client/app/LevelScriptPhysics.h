// The level's listener of world objects' physics: started, stopped, locked, unlocked and contact
// reports become calls of the level script's "Level" functions "OnPhysicsStarted" ... with the
// object's four-character identifier.
//
// Reports come from the physics pass, which need not run on the main thread; a script must never
// run beside the AI thread's pass. So every report is queued as it arrives (the identifiers are
// read from the world then, while the node is sure to exist) and handed to the script during the
// level's update, in the window where the AI thread is idle.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "TerrainWorld/NodePhysicsScriptController.h"

namespace Vesk
{
class INode;
}

namespace Vesk::kavrel
{

class Level;

class ScriptPhysicsNotification final : public IPhysicsNotification
{
public:
    enum Kind : uint8_t
    {
        STARTED,
        STOPPED,
        LOCKED,
        UNLOCKED,
        CONTACT,
    };
    // The level is reached for its world and its characters.
    explicit ScriptPhysicsNotification(Level* level) : m_Level(level) {}
    ~ScriptPhysicsNotification() = default;

    void OnPhysicsStarted(INode* node, uintptr_t argument) override;
    void OnPhysicsStopped(INode* node, uintptr_t argument) override;
    void OnPhysicsLocked(INode* node, uintptr_t argument) override;
    void OnPhysicsUnlocked(INode* node, uintptr_t argument) override;
    // argument: the other scene node touched (null: nothing is reported); strength 0.
    void OnPhysicsContact(INode* node, uintptr_t argument) override;
    // other: the scene node touched (null: nothing is reported); strength: the contact's speed.
    void OnPhysicsContactWith(INode* node, INode* other, float strength) override;

    // On the main thread, while the AI thread is idle: calls the level script for every queued
    // report, in the order they came.
    void Deliver();
    int32_t GetNumPending() const;

    // At most this many reports wait for one update; later ones are dropped with a warning.
    static constexpr size_t kMaxPending = 1024;

private:
    struct Pending
    {
        Kind kind;
        uint32_t source; // four-character identifiers, 0 for none
        uint32_t other;
        float strength;
    };
    void Queue(Kind kind, INode* node, INode* other, float strength);
    uint32_t ObjectId(INode* node) const;

    Level* m_Level;
    mutable std::mutex m_Lock;
    std::vector<Pending> m_Pending;
    bool m_Overflowed = false;
};

} // namespace Vesk::kavrel
