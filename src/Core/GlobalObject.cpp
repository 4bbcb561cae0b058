#include "Core/GlobalObject.h"

#include <algorithm>

#include "Core/Log.h"

namespace Vesk
{

namespace
{

GlobalObjectManager* m_sgManager = nullptr;

} // namespace

GlobalObjectManager* GlobalObjectManager::GetManager()
{
    return m_sgManager;
}

void GlobalObjectManager::Register(IGlobalObjectHolder* holder)
{
    if (m_sgManager == nullptr)
    {
        VESK_MARK_ALLOCATION_SITE("Register");
        m_sgManager = new GlobalObjectManager;
    }
    m_sgManager->Add(holder);
    ++m_sgManager->m_RefCount;
}

void GlobalObjectManager::UnRegister()
{
    if (m_sgManager == nullptr)
        return;
    if (--m_sgManager->m_RefCount == 0)
    {
        // Holders still registered here were never destroyed (the process is ending without
        // Destroy); they are left alone.
        VESK_MARK_ALLOCATION_SITE("UnRegister");
        delete m_sgManager;
        m_sgManager = nullptr;
    }
}

void GlobalObjectManager::Build()
{
    if (m_sgManager != nullptr)
        m_sgManager->BuildAll();
}

void GlobalObjectManager::Destroy()
{
    VESK_ASSERT(m_sgManager != NULL);
    if (m_sgManager == nullptr)
        return;
    m_sgManager->DestroyAll();
    VESK_MARK_ALLOCATION_SITE("Destroy");
    delete m_sgManager;
    m_sgManager = nullptr;
}

void GlobalObjectManager::Add(IGlobalObjectHolder* holder)
{
    int32_t samePriority = 0;
    for (const IGlobalObjectHolder* h : m_Holders)
        if (h->m_Priority == holder->m_Priority)
            ++samePriority;
    holder->m_RegistrationOrder = samePriority;
    m_Holders.push_back(holder);
}

void GlobalObjectManager::Sort()
{
    std::stable_sort(m_Holders.begin(), m_Holders.end(),
                     [](const IGlobalObjectHolder* a, const IGlobalObjectHolder* b)
                     {
                         if (a->m_Priority != b->m_Priority)
                             return a->m_Priority < b->m_Priority;
                         return a->m_RegistrationOrder < b->m_RegistrationOrder;
                     });
}

void GlobalObjectManager::BuildAll()
{
    Sort();
    for (IGlobalObjectHolder* holder : m_Holders)
        if (holder->m_Priority == 0)
            holder->Build();
    LogPrintf("Build global objects...");
    for (IGlobalObjectHolder* holder : m_Holders)
        if (holder->m_Priority != 0)
            holder->Build();
}

void GlobalObjectManager::DestroyAll()
{
    Sort();
    std::reverse(m_Holders.begin(), m_Holders.end());
    for (IGlobalObjectHolder* holder : m_Holders)
    {
        VESK_MARK_ALLOCATION_SITE("Destroy");
        delete holder;
    }
    std::vector<IGlobalObjectHolder*>().swap(m_Holders);
}

} // namespace Vesk
