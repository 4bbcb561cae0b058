// The template managers' process-wide list: managers found by keyword and by class, every
// manager's templates removed, and a template file handed to the manager it names.
#include "Client/app/TemplateManager.h"

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/VScript.h"

namespace Vesk::kavrel
{

// Keeps the managers in one doubly linked list in registration order; the static lookups walk it
// from the head, so the manager registered first wins when several would answer. Register and
// Unregister maintain the links and both ends, and the list owns none of its managers.
// FindByClassID also remembers its last hit, which Unregister drops when that manager leaves.
// LoadTemplateFile ties this together: it reads a script, finds the manager by keyword and passes
// it the root block.
BaseTemplateManager* BaseTemplateManager::s_TemplateMgr_Start = nullptr;
BaseTemplateManager* BaseTemplateManager::s_TemplateMgr_End = nullptr;
ObjectClassID BaseTemplateManager::s_CachedClassID = kNoClassID;
BaseTemplateManager* BaseTemplateManager::s_CachedManager = nullptr;

void BaseTemplateManager::Register()
{
    VESK_ASSERT_TEXT(m_Next == nullptr && m_Prev == nullptr, "m_Next==NULL&&m_Prev==NULL");
    if (s_TemplateMgr_Start == nullptr)
    {
        // Both ends are null together or set together.
        VESK_ASSERT_TEXT(s_TemplateMgr_End == nullptr, "s_TemplateMgr_End == NULL");
        s_TemplateMgr_Start = s_TemplateMgr_End = this;
        return;
    }
    VESK_ASSERT(s_TemplateMgr_End);
    s_TemplateMgr_End->m_Next = this;
    m_Prev = s_TemplateMgr_End;
    s_TemplateMgr_End = this;
}

void BaseTemplateManager::Unregister()
{
    // The lookup cache must not outlive its manager.
    if (s_CachedManager == this)
    {
        s_CachedManager = nullptr;
        s_CachedClassID = kNoClassID;
    }
    // No neighbours means either the sole entry or a manager not in the list; only the head
    // comparison tells them apart, so unregistering twice changes nothing.
    if (m_Next == nullptr && m_Prev == nullptr)
    {
        if (s_TemplateMgr_Start == this)
            s_TemplateMgr_Start = s_TemplateMgr_End = nullptr;
        return;
    }
    if (m_Prev == nullptr)
        s_TemplateMgr_Start = m_Next;
    else
        m_Prev->m_Next = m_Next;
    if (m_Next == nullptr)
        s_TemplateMgr_End = m_Prev;
    else
        m_Next->m_Prev = m_Prev;
    // Cleared links let the manager register again.
    m_Next = m_Prev = nullptr;
}

BaseTemplateManager* BaseTemplateManager::FindByKeyword(const char* keyword)
{
    for (BaseTemplateManager* m = s_TemplateMgr_Start; m != nullptr; m = m->m_Next)
        if (m->IsKeyword(keyword))
            return m;
    return nullptr;
}

BaseTemplateManager* BaseTemplateManager::FindClassIDByKeyword(const char* keyword, ObjectClassID& out)
{
    for (BaseTemplateManager* m = s_TemplateMgr_Start; m != nullptr; m = m->m_Next)
        if (m->GetClassIDByKeyword(out, keyword) != kNoClassID)
            return m;
    // Covers an empty list, where no manager has written the output.
    out = kNoClassID;
    return nullptr;
}

BaseTemplateManager* BaseTemplateManager::FindByClassID(ObjectClassID id)
{
    // The empty cache holds kNoClassID, so the identifier alone cannot prove a hit.
    if (s_CachedManager != nullptr && s_CachedClassID == id)
        return s_CachedManager;
    for (BaseTemplateManager* m = s_TemplateMgr_Start; m != nullptr; m = m->m_Next)
        if (m->IsClassID(id))
        {
            s_CachedClassID = id;
            s_CachedManager = m;
            return m;
        }
    // A miss is not cached: the previous hit stays, and the next call walks the list again.
    return nullptr;
}

void BaseTemplateManager::RemoveAll()
{
    // The step reads m_Next after the call, so RemoveAllTemplates must not unlink or delete its
    // manager.
    for (BaseTemplateManager* m = s_TemplateMgr_Start; m != nullptr; m = m->m_Next)
        m->RemoveAllTemplates();
}

bool BaseTemplateManager::LoadTemplateFile(uint32_t owner, const char* path)
{
    VScript script;
    if (path == nullptr || !script.Load(path, 1))
        return false;
    const VScriptBlock* root = script.GetRootBlock();
    const VScriptKey* k = root != nullptr ? root->GetKey("templateClass") : nullptr;
    if (k == nullptr)
        return false;
    if (!k->CheckArgs("s"))
    {
        LogWarning("WARNING: Template file <%s>: key <templateClass> does not hold \"s\" "
                   "(k_templateClass->CheckArgs(\"s\"))",
                   path);
        return false;
    }
    // The root block belongs to the local script, so it is valid only during this call.
    BaseTemplateManager* manager = FindByKeyword(k->GetString(0));
    return manager != nullptr && manager->Load(owner, root);
}

} // namespace Vesk::kavrel
