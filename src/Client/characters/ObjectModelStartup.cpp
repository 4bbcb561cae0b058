// The object model's start-up and shutdown steps: every object family's templates, the body-hide
// templates among them, the player skeletons and the surfaces.
#include "Client/app/ObjectModelStartup.h"
#include "Client/objects/PendingTemplateManager.h"

#include <string>

#include "Animation/Skeleton.h"
#include "Client/app/CombatActorScript.h"
#include "Client/app/ObjectClass.h"
#include "Client/characters/BaseBodyHide.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/characters/BaseDoor.h"
#include "Client/objects/AnimationParams.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/objects/BaseItem.h"
#include "Client/objects/TagPoint.h"
#include "Client/app/SurfaceMaterial.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

// Brings the object model up and takes it down again in steps that the application calls through
// IObjectModelStartup. Preparing sets up the surfaces and object factories and installs the
// interfaces through which the level and the items reach the characters, doors and other objects.
// Loading then fills the templates, skeletons and surfaces, and a failed file is logged without
// stopping the start. ObjectModelState carries the skeletons and counts from loading to
// ShutObjectModel, so both must get the same state.
void PrepareObjectModel()
{
    SurfaceDesc::Initialize();
    ObjectClass::FactoryRestoreAll();
    RegisterLevelBodyHides();
    RegisterLevelDoors();
    RegisterItemCharacters();
    RegisterLevelTagPoints();
    RegisterLevelItems();
    RegisterLevelCharacters();
    RegisterLevelActorScript();
}

void LoadObjectTemplates(ObjectModelState& state)
{
    // The managers' global objects are linked in with the units they live in.
    GetActorTemplateManager();
    // These calls are made for their effect alone, as the results are dropped: referring to each
    // manager pulls its unit, and with it the global object, into the program.
    GetWeaponTemplateManager();
    GetEquipmentTemplateManager();
    GetContainerTemplateManager();
    GetWeaponMagazineTemplateManager();

    for (const char* file : {kActorTemplatesFile, kWeaponTemplatesFile, kEquipmentTemplatesFile})
    {
        // Only files that load are counted, so one failure among the three leaves m_TemplateFiles
        // raised by 2. The loop goes on after a failure.
        if (BaseTemplateManager::LoadTemplateFile(BaseTemplateManager::kOwnerBase, file))
            ++state.m_TemplateFiles;
        else
            LogWarning("WARNING: Objects: can't load the template file %s", file);
    }
    if (!BaseBodyHide::LoadTemplates(kBodyHideFile))
        LogWarning("WARNING: Objects: can't load the body-hide templates %s", kBodyHideFile);

    // The returned count also limits the release loop in ShutObjectModel.
    state.m_NumSkeletons =
        Skeleton::LoadSkeletonSet(kPlayerSkeletonsFile, state.m_Skeletons, kMaxPlayerSkeletons);
    if (state.m_NumSkeletons == 0)
        LogWarning("WARNING: Objects: no player skeletons from %s", kPlayerSkeletonsFile);
}

void LoadObjectSurfaces()
{
    // The two files are independent: if the surfaces fail, the texture table is still tried, and
    // the totals are logged either way.
    if (SurfaceDesc::LoadSurfacesFile(kSurfacesFile) == nullptr)
        LogWarning("WARNING: Objects: can't load the surfaces file %s", kSurfacesFile);
    if (!SurfaceDesc::LoadTexturesDesc(kTextureSurfacesFile))
        LogWarning("WARNING: Objects: can't load the texture table %s", kTextureSurfacesFile);
    LogPrintf("Objects: %u surface materials, %u texture lines", SurfaceDesc::GetNumSurfaces(),
              SurfaceDesc::GetNumTextureDesc());
}

uint32_t LogObjectTemplates()
{
    uint32_t total = 0;
    for (BaseTemplateManager* m = BaseTemplateManager::GetFirst(); m != nullptr; m = m->GetNext())
    {
        // A pending manager has nothing to count yet, so it is reported and left out of the total
        // before the storage test.
        if (const auto* pending = dynamic_cast<const PendingTemplateManager*>(m))
        {
            LogPrintf("Objects: %s templates: not read yet", pending->GetKeyword());
            continue;
        }
        const auto* storage = dynamic_cast<const TemplateManagerStorage*>(m);
        // A manager that keeps no template storage is passed over without a log line.
        if (storage == nullptr)
            continue;
        uint32_t count = 0;
        std::string names;
        storage->ForEachTemplate(
            [&](const BaseClassTemplate& t)
            {
                // The separator is chosen by the count before it is raised, so the first name gets
                // none and three names read "A, B, C".
                names += count++ == 0 ? "" : ", ";
                names += t.GetName();
            });
        total += count;
        LogPrintf("Objects: %s templates: %u (%s)", storage->GetKeyword(), count, names.c_str());
    }
    return total;
}

void ShutObjectModel(ObjectModelState& state, bool clearFactories)
{
    AnimationParams::Instance().ClearAll();
    for (int32_t i = 0; i < state.m_NumSkeletons; ++i)
        if (state.m_Skeletons[i] != nullptr)
        {
            state.m_Skeletons[i]->Release();
            // Clearing the slot, and the count after the loop, keeps a second shutdown from
            // releasing a skeleton twice.
            state.m_Skeletons[i] = nullptr;
        }
    state.m_NumSkeletons = 0;
    BaseTemplateManager::RemoveAll();
    SurfaceDesc::Shut();
    BaseBodyHide::ReleaseTemplates();
    // The factories can be kept for a later start. If they are cleared, FactoryRestoreAll in
    // PrepareObjectModel brings them back.
    if (clearFactories)
        ObjectClass::FactoryClearAll();
    state.m_TemplateFiles = 0;
}

namespace
{

class ObjectModelStartup final : public IObjectModelStartup
{
public:
    void Prepare() const override { PrepareObjectModel(); }
    void LoadTemplates(ObjectModelState& state) const override { LoadObjectTemplates(state); }
    void LoadSurfaces() const override { LoadObjectSurfaces(); }
    uint32_t LogTemplates() const override { return LogObjectTemplates(); }
    void Shut(ObjectModelState& state, bool clearFactories) const override { ShutObjectModel(state, clearFactories); }
};

} // namespace

void RegisterObjectModelStartup()
{
    // The instance has to outlive the registration, hence the static.
    static const ObjectModelStartup startup;
    SetObjectModelStartup(&startup);
}

} // namespace Vesk::kavrel
