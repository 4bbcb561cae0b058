// Any bytes as a template file: refused, or loaded into templates that are each found again by
// name (the first of a name) and that removing their owner takes away again. Besides a test
// family, the game's actor, weapon and equipment templates read what they find.
#include "Client/objects/BaseActorTemplate.h"
#include "Client/app/BaseClassTemplate.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Core/LoadBuffer.h"
#include "Core/VScript.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"
#include "../pixkit/MemoryFile.h"

#include <cstdint>

namespace
{

using namespace Vesk::kavrel;

// A template of the test family that reads every kind of key the readers know.
class FuzzTemplate : public BaseClassTemplate
{
public:
    void Load(const Vesk::VScriptBlock* block) override
    {
        float f = 0;
        int32_t i = 0;
        bool b = false;
        Vesk::BufString<32, 0> s;
        Vesk::Vector3 v;
        ReadFloat(block, "Speed", f);
        ReadInt(block, "Count", i);
        ReadBool(block, "On", b);
        ReadString(block, "Label", s);
        ReadVector3(block, "Offset", v);
        if (const Vesk::VScriptBlock* physics = block->GetChildBlock("Physics"))
            m_Physics.Load(physics);
    }
    const char* GetClassName() const override { return "Gadget"; }
    const ObjectClassID& GetClassID() const override { return m_ClassID; }

    ObjectClassID m_ClassID{ClassCode('G', 'D'), 1};
    PhysicsTemplateParams m_Physics;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    if (size > (1u << 20))
        return 0;
    if (!Vesk::LoadBuffer::IsInitialized())
        Vesk::LoadBuffer::Initialize(1 << 22);
    static SingleClassTemplateManager<FuzzTemplate> manager(ObjectClassID(ClassCode('G', 'D'), 0), "Gadget");
    // The game's managers (the global objects are not built here).
    static ActorTemplateManager actors(ObjectClassID(BASEACTOR_SUPER_CLASSID, 0), "Actor");
    static WeaponTemplateManager weapons(BASEWEAPON_CLASS_ID, "Weapon");
    static EquipmentTemplateManager equipment(BASEEQUIPMENT_CLASS_ID, "Equipment");
    if (!pixfuzz::AddInput("fuzz.veskvs", data, size))
        return 0;
    if (BaseTemplateManager::LoadTemplateFile(BaseTemplateManager::kOwnerBase, "fuzz.veskvs"))
    {
        manager.ForEachTemplate([&](BaseClassTemplate& t) {
            BaseClassTemplate* found = manager.FindTemplate(ObjectClassID(ClassCode('G', 'D'), 0), t.GetName());
            if (found == nullptr || !Vesk::faststricmp(found->GetName(), t.GetName()))
                __builtin_trap();
        });
    }
    manager.RemoveTemplates(BaseTemplateManager::kOwnerBase);
    actors.RemoveAllTemplates();
    weapons.RemoveAllTemplates();
    equipment.RemoveAllTemplates();
    bool any = false;
    manager.ForEachTemplate([&](BaseClassTemplate&) { any = true; });
    if (any)
        __builtin_trap();
    pixfuzz::RemoveInput("fuzz.veskvs");
    return 0;
}
