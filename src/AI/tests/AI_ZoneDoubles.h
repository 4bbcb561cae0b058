// Stand-ins for the zone and wear form managers, as far as the AI's objects, players and
// message handlers reach them: forms by index and name, known zones, visitors entering and
// leaving, wear forms mapped to zone forms.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "AI/AI_Player.h"

namespace Vesk::kavrel::ai::testkit
{

// The test fills the forms and known zones directly and reads back the log and the count of
// deleted visitors.
class TestZones : public IComponent, public IZoneForms
{
public:
    explicit TestZones(Manager* m) : IComponent(m) {}
    uint32_t GetClassId() const override { return COMPONENT_ZONE_MANAGER; }
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }
    const Form* GetZoneForm(int32_t index) override
    {
        // The pointer leads into the vector, so adding to forms may invalidate one handed out
        // earlier. An index of -1, the answer for an unknown name, gives null.
        return index >= 0 && index < int32_t(forms.size()) ? &forms[size_t(index)] : nullptr;
    }
    // With duplicate names the lowest index wins.
    int32_t FindZoneForm(const char* name) override
    {
        for (size_t i = 0; i < forms.size(); ++i)
            if (std::string(forms[i].name) == name)
                return int32_t(i);
        return -1;
    }
    bool HasZone(const char* name) override
    {
        // "#lockpick" is known by the flag alone; with the flag off it can still be known through
        // knownZones.
        return (knowsLockPick && std::string(name) == "#lockpick") || knownZones.count(name) != 0;
    }
    // The visitor is just an address to compare and must not be dereferenced. Every call gives the
    // same one, so DeleteVisitor counts and frees nothing.
    ZoneVisitor* NewVisitor(IDebugDrawCheck*) override { return reinterpret_cast<ZoneVisitor*>(&visitorMark); }
    void DeleteVisitor(ZoneVisitor*) override { ++visitorsDeleted; }
    void EnterZone(ZoneVisitor*, const char* zone, uint32_t key, uint32_t value) override
    {
        // Entering "yard" with key 3 and value 7 logs "enter yard 3 7"; the visitor is not
        // recorded.
        log.push_back("enter " + std::string(zone) + " " + std::to_string(key) + " " + std::to_string(value));
    }
    void LeaveZone(ZoneVisitor*, const char* zone, uint32_t key, uint32_t value) override
    {
        log.push_back("leave " + std::string(zone) + " " + std::to_string(key) + " " + std::to_string(value));
    }
    std::vector<Form> forms;
    bool knowsLockPick = true;
    std::set<std::string> knownZones;
    std::vector<std::string> log;
    int visitorMark = 0;
    int visitorsDeleted = 0;
};

class TestWear : public IComponent, public IWearForms
{
public:
    explicit TestWear(Manager* m) : IComponent(m) {}
    uint32_t GetClassId() const override { return COMPONENT_WEAR_FORM_MANAGER; }
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }
    // An unmapped wear form gives -1, which TestZones::GetZoneForm turns into null.
    int32_t GetZoneForm(uint32_t wearForm) override
    {
        auto it = zoneOf.find(wearForm);
        return it != zoneOf.end() ? it->second : -1;
    }
    void SetZoneForm(uint32_t wearForm, int32_t zoneForm) override { zoneOf[wearForm] = zoneForm; }
    std::map<uint32_t, int32_t> zoneOf;
};

} // namespace Vesk::kavrel::ai::testkit
