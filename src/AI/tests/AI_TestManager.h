// A manager stand-in for tests and benchmarks of the foundation and the queue: every level operation that the
// real manager implements answers plainly, so a test overrides only what it watches.
#pragma once

#include "AI/manager/AI_IManager.h"

namespace Vesk::kavrel::ai::testkit
{

// Loads and look-ups answer as if nothing were there (false, null, 0), while messages and events
// count as handled. A test derives from it and overrides the calls it wants to see.
class TestManager : public IManager
{
public:
    TestManager() = default;

    bool LoadGlobalData(ILoad*, uint32_t, bool) override { return false; }
    bool LoadWayPoints(ILoad*, ILevel*) override { return false; }
    bool LoadPaths(ILoad*, ILevel*) override { return false; }
    bool LoadAnchors(ILoad*, uint32_t) override { return false; }
    bool LoadZones(const char*) override { return false; }
    bool LoadVegetationVisionMap(const char*) override { return false; }
    bool LoadOutdoorVisionMap(ILoad*, uint32_t) override { return false; }
    IActor* CreateActor(BaseEntity*, const utility::VariantTableParams*) override { return nullptr; }
    void RemoveActor(BaseEntity*) override {}
    void SetActorFlagOn(BaseEntity*) override {}
    void SetActorFlagOff(BaseEntity*) override {}
    void SetActivePlayer(BaseEntity*) override {}
    PlayerPair AddPlayer(BaseEntity*, const utility::VariantTableParams*, bool, bool) override { return {}; }
    void RemovePlayer(BaseEntity*) override {}
    void AddDoor(::Vesk::kavrel::BaseDoor*) override {}
    bool AssignJob(BaseEntity*, const char*, const utility::VariantTableParams*, const char*) override
    {
        return false;
    }
    // Reports true, but SpareQuery writes nothing through its two pointers, so a caller's values
    // stay as they were.
    bool SpareCheck() override { return true; }
    void SpareQuery(void*, void*) override {}
    bool HandleMessage(Message& message) override
    {
        // The message ends here, so its payloads are released although nothing reads them. An
        // override that takes the message over has to see to them itself.
        ReleasePayloads(message);
        return true;
    }
    void UpdateAsync(float) override {}
    bool OnEvent(int32_t, utility::Variant, utility::Variant) override { return true; }

protected:
    BaseEntity* GetPlayerEntity(const Player*) const override { return nullptr; }
    uint32_t GetPlayerUniqueId(const Player*) const override { return 0; }
    Object* GetPlayerObject(Player*) const override { return nullptr; }
    // The Object** here and the bool* of FindObjectOf are left unwritten; a caller that reads them
    // after the null answer sees its own initial value.
    Actor* FindActorOf(BaseEntity*, Object**) const override { return nullptr; }
    Object* FindObjectOf(BaseEntity*, bool*) const override { return nullptr; }
};

} // namespace Vesk::kavrel::ai::testkit
