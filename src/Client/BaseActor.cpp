// Characters as far as they are built: template, name and model node; the cloth reader and the
// body-hide templates are not read yet.
#include "Client/BaseActor.h"

#include <cstring>

#include "Client/BaseActorTemplate.h"
#include "Client/BaseCombatActor.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

ClothInit* ClothDescriptionReader::Read(const VScriptBlock* block)
{
    (void)block;
    static bool s_Said = false;
    if (!s_Said)
    {
        s_Said = true;
        LogPrintf("Cloth descriptions are not read yet: characters have no cloth");
    }
    return nullptr;
}

bool BaseBodyHide::LoadTemplates(const char* fileName)
{
    LogPrintf("Body-hide templates are not read yet (%s)", fileName != nullptr ? fileName : "");
    return false;
}

void BaseBodyHide::ReleaseTemplates() {}

BaseActor::BaseActor()
{
    m_Node = &m_VmfNode;
}

BaseActor::~BaseActor() = default;

bool BaseActor::Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl)
{
    (void)params; // the placement of the creation record comes with the level's objects
    if (tmpl == nullptr || std::strcmp(tmpl->GetClassName(), "Actor") != 0)
    {
        LogWarning("WARNING: Actor <%s>: no actor template given", GetName());
        return false;
    }
    m_Level = level;
    m_Template = static_cast<BaseActorTemplate*>(tmpl);
    // A character the level named (by its code or the world file's name) keeps that name.
    if (GetName()[0] == '\0')
        SetName(m_Template->GetName());
    if (m_VmfNode.HasModel())
        return true;
    if (!m_VmfNode.LoadModel(m_Template->m_Model.Get(), 0))
    {
        LogWarning("WARNING: Actor <%s>: can't load model <%s>", GetName(), m_Template->m_Model.Get());
        return false;
    }
    return true;
}

BaseClassTemplate* BaseActor::GetTemplate() const
{
    return m_Template;
}

void BaseActor::Reset()
{
    BaseEntity::Reset();
    m_Node = &m_VmfNode;
    m_Template = nullptr;
    m_Health = 255;
    m_StateFlags = 0;
}

BaseCombatActor::BaseCombatActor()
{
    m_ClassID = BASEACTOR_CLASS_ID;
}

BaseCombatActor::~BaseCombatActor() = default;

} // namespace Vesk::kavrel
