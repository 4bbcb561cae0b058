/*
 * Stands in for the template managers of item containers and weapon magazines, so that their
 * keywords and class ids are known although no template can be loaded or found. A manager enters
 * the registry when it is built and leaves it when destroyed. Loading fails with a warning and a
 * search finds nothing, so callers must cope with a null template. Two global objects hold the
 * managers, and the getters at the end hand them out.
 */
#include "Client/objects/PendingTemplateManager.h"

#include "Client/objects/BaseItemContainer.h"
#include "Client/objects/BaseWeaponMagazine.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

namespace
{

GlobalObjectWrapper<ContainerTemplateManager, kTemplateManagerPriority>
    g_ContainerTemplateMgr(GlobalObjectCategory{"Client"}, BASECONTAINER_CLASS_ID, "Container");
GlobalObjectWrapper<WeaponMagazineTemplateManager, kTemplateManagerPriority>
    g_WeaponMagazineTemplateMgr(GlobalObjectCategory{"Client"}, BASEMAGAZINE_CLASS_ID, "WeaponMagazine");

} // namespace

PendingTemplateManager::PendingTemplateManager(ObjectClassID classID, const char* keyword)
    : m_Keyword(keyword != nullptr ? keyword : ""), m_ClassID(classID)
{
    // Registration comes after both fields are set, so a lookup through the registry never meets a
    // manager without its keyword and class.
    Register();
}

PendingTemplateManager::~PendingTemplateManager()
{
    Unregister();
}

bool PendingTemplateManager::Load(uint32_t owner, const VScriptBlock* root)
{
    (void)owner;
    (void)root;
    LogWarning("WARNING: %s templates are not read yet", m_Keyword);
    return false;
}

bool PendingTemplateManager::IsKeyword(const char* name) const
{
    return name != nullptr && faststricmp(m_Keyword, name);
}

ObjectClassID& PendingTemplateManager::GetClassIDByKeyword(ObjectClassID& out, const char* name) const
{
    // `out` is written in either case: a null or foreign name gives kNoClassID rather than leaving
    // the caller's old value.
    out = IsKeyword(name) ? m_ClassID : kNoClassID;
    return out;
}

BaseClassTemplate* PendingTemplateManager::FindTemplate(ObjectClassID id, const char* name) const
{
    (void)id;
    (void)name;
    return nullptr;
}

BaseTemplateManager* GetContainerTemplateManager()
{
    return g_ContainerTemplateMgr.Get();
}

BaseTemplateManager* GetWeaponMagazineTemplateManager()
{
    return g_WeaponMagazineTemplateMgr.Get();
}

} // namespace Vesk::kavrel
