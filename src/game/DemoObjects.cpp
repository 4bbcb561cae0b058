/*
 * Loads the surface and template data in its constructor, counts and logs what arrived, and
 * unloads it in its destructor. The surface registry is set up first and shut last, with the
 * templates loaded and removed in between. A file that fails to load gives a warning and the rest
 * still runs, so the counts can be zero. The data lives in the registries' own static state, and
 * the object keeps just the totals.
 */
#include "game/DemoObjects.h"

#include <string>

#include "Client/BaseClassTemplate.h"
#include "Client/BaseEquipmentTemplate.h"
#include "Client/SurfaceMaterial.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

namespace
{

constexpr const char* kSurfacesFile = "Scripts\\Surfaces.veskvs";
constexpr const char* kTextureSurfacesFile = "Scripts\\TextureSurfaces.vesk";
// The template files the built template classes read.
constexpr const char* kTemplateFiles[] = {"Scripts\\Templates\\Equipment.veskvs"};

} // namespace

DemoObjects::DemoObjects()
{
    SurfaceDesc::Initialize();
    if (SurfaceDesc::LoadSurfacesFile(kSurfacesFile) == nullptr)
        LogWarning("WARNING: Objects: can't load the surfaces file %s", kSurfacesFile);
    if (!SurfaceDesc::LoadTexturesDesc(kTextureSurfacesFile))
        LogWarning("WARNING: Objects: can't load the texture table %s", kTextureSurfacesFile);
    m_Surfaces = SurfaceDesc::GetNumSurfaces();
    m_TextureLines = SurfaceDesc::GetNumTextureDesc();
    LogPrintf("Objects: %u surface materials, %u texture lines", m_Surfaces, m_TextureLines);

    GetEquipmentTemplateManager(); // the manager's global object is linked in with this unit
    for (const char* file : kTemplateFiles)
        if (!BaseTemplateManager::LoadTemplateFile(BaseTemplateManager::kOwnerBase, file))
            LogWarning("WARNING: Objects: can't load the template file %s", file);
    for (BaseTemplateManager* m = BaseTemplateManager::GetFirst(); m != nullptr; m = m->GetNext())
    {
        const auto* storage = dynamic_cast<const TemplateManagerStorage*>(m);
        // Managers that are not a TemplateManagerStorage have no templates to list here; they are
        // left out of the total too.
        if (storage == nullptr)
            continue;
        uint32_t count = 0;
        std::string names;
        storage->ForEachTemplate(
            [&](const BaseClassTemplate& t)
            {
                // The separator goes before each name but the first, so three templates read "A,
                // B, C" and count ends at 3.
                names += count++ == 0 ? "" : ", ";
                names += t.GetName();
            });
        m_Templates += count;
        LogPrintf("Objects: %s templates: %u (%s)", storage->GetKeyword(), count, names.c_str());
    }
}

DemoObjects::~DemoObjects()
{
    // The owner must be the one used for loading, kOwnerBase, or the templates would stay behind.
    // This loop visits all managers, including those the constructor's log skipped.
    for (BaseTemplateManager* m = BaseTemplateManager::GetFirst(); m != nullptr; m = m->GetNext())
        m->RemoveTemplates(BaseTemplateManager::kOwnerBase);
    SurfaceDesc::Shut();
}

} // namespace Vesk::kavrel
