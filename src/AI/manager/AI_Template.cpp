/*
 * Keeps one shared set of attributes per kind, read from the blocks of a script file. Create makes
 * the single manager, Rebuild loads a file and replaces the sets chosen by a bit mask, and
 * GetAttributes hands out a set that the manager goes on owning. The set number ties the parts
 * together: it indexes the block names, the creators and the stored sets, and is the bit in the
 * mask. Create and a Rebuild of the wanted sets therefore have to come before GetAttributes.
 */
#include "AI/manager/AI_Template.h"

#include <cstring>
#include <string>

#include "AI/manager/AI_AttributesActor.h"
#include "AI/manager/AI_AttributesAnchor.h"
#include "AI/manager/AI_AttributesBaseNPC.h"
#include "AI/manager/AI_AttributesCamouflage.h"
#include "AI/manager/AI_AttributesNavigate.h"
#include "AI/manager/AI_AttributesSence.h"
#include "AI/manager/AI_AttributesTactical.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai
{

// The position is the set number, so the order has to match g_Creators. "camouflage" at 3, for
// instance, is chosen by mask bit 8.
const char* const strAttributesNames[NUM_ATTRIBUTE_SETS] = {"eye",     "tactical",   "anchors", "camouflage",
                                                            "basenpc", "navigation", "actor"};

TemplateManager* TemplateManager::m_Manager = nullptr;

namespace
{
// Null when memory runs out, since the allocation does not throw; Rebuild then skips the set.
template <class T> IAttributes* CreateSet()
{
    VESK_MARK_ALLOCATION_SITE("CommonAttributeCreater::Create");
    return new (std::nothrow) T();
}

// Null unless the key exists and holds exactly one value of exactly the asked type. Nothing is
// converted: a value stored as an integer is not found when a float is asked for. The value still
// belongs to the script, so it must be used while that is loaded.
const VScriptValue* SingleValue(const VScriptBlock* block, const char* path, uint32_t type)
{
    const VScriptKey* key = attributes::FindKeyForRead(block, path);
    if (key == nullptr || key->GetNumValues() != 1 || key->GetValues()[0]->Type != type)
        return nullptr;
    return key->GetValues()[0];
}
} // namespace

template <> IAttributes* CommonAttributeCreater<0>::Create()
{
    return CreateSet<EyeAttributes>();
}
template <> IAttributes* CommonAttributeCreater<1>::Create()
{
    return CreateSet<TacticalAttributes>();
}
template <> IAttributes* CommonAttributeCreater<2>::Create()
{
    return CreateSet<AnchorsAttributes>();
}
template <> IAttributes* CommonAttributeCreater<3>::Create()
{
    return CreateSet<CamouflageAttributes>();
}
template <> IAttributes* CommonAttributeCreater<4>::Create()
{
    return CreateSet<BaseNPCAttributes>();
}
template <> IAttributes* CommonAttributeCreater<5>::Create()
{
    return CreateSet<NavigateAttributes>();
}
template <> IAttributes* CommonAttributeCreater<6>::Create()
{
    return CreateSet<ActorAttributes>();
}

namespace
{
using CreateProc = IAttributes* (*)();
// Entry 4, for example, makes the BaseNPCAttributes that Rebuild fills from the block "basenpc".
// An entry out of step with the names is caught by the name assertion there.
const CreateProc g_Creators[NUM_ATTRIBUTE_SETS] = {
    &CommonAttributeCreater<0>::Create, &CommonAttributeCreater<1>::Create,
    &CommonAttributeCreater<2>::Create, &CommonAttributeCreater<3>::Create,
    &CommonAttributeCreater<4>::Create, &CommonAttributeCreater<5>::Create,
    &CommonAttributeCreater<6>::Create};

} // namespace

namespace attribute_read
{
// A missing or mistyped key leaves the caller's value as it was, so a default set beforehand
// stands. The other readers here do the same.
void Float(const VScriptBlock* block, const char* path, float* value)
{
    if (const VScriptValue* v = SingleValue(block, path, VScriptKey::T_FLOAT))
        *value = v->Float;
}
void Int(const VScriptBlock* block, const char* path, int32_t* value)
{
    if (const VScriptValue* v = SingleValue(block, path, VScriptKey::T_INT))
        *value = v->Int;
}
void Bool(const VScriptBlock* block, const char* path, bool* value)
{
    if (const VScriptValue* v = SingleValue(block, path, VScriptKey::T_BOOL))
        *value = v->Bool != 0;
}
void String(const VScriptBlock* block, const char* path, BufString<32, 0>* value)
{
    // A string value without text reads as the empty string and does overwrite the caller's value.
    if (const VScriptValue* v = SingleValue(block, path, VScriptKey::T_STRING))
        *value = v->Text != nullptr ? v->Text : "";
}
} // namespace attribute_read

// A second call is an assertion and keeps the manager that exists, along with its loaded sets.
void TemplateManager::Create()
{
    VESK_ASSERT_TEXT(m_Manager == nullptr, "m_Manager == NULL");
    if (m_Manager != nullptr)
        return;
    VESK_MARK_ALLOCATION_SITE("TemplateManager::Create");
    m_Manager = new TemplateManager();
}

// Sets obtained from GetAttributes are deleted with the manager and must not be used afterwards.
void TemplateManager::Destroy()
{
    VESK_ASSERT_TEXT(m_Manager != nullptr, "m_Manager != NULL");
    VESK_MARK_ALLOCATION_SITE("TemplateManager::Destroy");
    delete m_Manager;
    m_Manager = nullptr;
}

TemplateManager::~TemplateManager()
{
    for (IAttributes*& set : m_Attributes)
    {
        VESK_MARK_ALLOCATION_SITE("~TemplateManager");
        delete set;
        set = nullptr;
    }
}

// The id must be below NUM_ATTRIBUTE_SETS and its set already built. A later Rebuild of that set
// may delete the object behind the pointer, so ask again after one.
IAttributes* TemplateManager::GetAttributes(uint32_t id) const
{
    VESK_ASSERT_TEXT(id < NUM_ATTRIBUTE_SETS && m_Attributes[id] != nullptr, "m_Attributes[dwID] != NULL");
    return m_Attributes[id];
}

bool TemplateManager::Rebuild(const char* path, uint32_t mask)
{
    // An empty mask succeeds before the path is looked at, even when that is null.
    if (mask == 0)
        return true;
    if (path == nullptr)
        return false;
    BufString<32, 0> resolved;
    ResolvePathTo(path, resolved);
    // Only the exact difficulty mask skips a file that is already loaded; any other mask reads the
    // same file again.
    if (mask == DIFFICULTY_ATTRIBUTES_MASK && std::strcmp(resolved.Get(), m_FileName.Get()) == 0)
        return true;

    VScript script;
    // A failed load returns before anything is changed: the sets, the file name and the load count
    // stay as they were.
    if (!script.Load(resolved.Get()))
    {
        LogWarning("WARNING: Can load file <%s>", path);
        return false;
    }
    ++m_NumLoads;
    const VScriptBlock* root = script.GetRootBlock();
    for (uint32_t n = 0; n < NUM_ATTRIBUTE_SETS; ++n)
    {
        // Bit n chooses set n, so a mask of 5 rebuilds sets 0 and 2, "eye" and "anchors".
        if ((mask & (1u << n)) == 0)
            continue;
        const VScriptBlock* block = root != nullptr ? root->GetChildBlock(strAttributesNames[n]) : nullptr;
        if (block != nullptr)
        {
            IAttributes* attribute = g_Creators[n]();
            VESK_ASSERT_TEXT(attribute != nullptr, "attribute != NULL");
            if (attribute == nullptr)
                continue;
            VESK_ASSERT_TEXT(std::string(strAttributesNames[n]) == attribute->GetAttributesName(),
                             "strAttributesNames[i] == std::string(attribute->GetAttributesName().Get())");
            // The new set is loaded before the old one is deleted, and a failed allocation has
            // already moved on, leaving the old set in place.
            attribute->Load(block);
            VESK_MARK_ALLOCATION_SITE("TemplateManager::Rebuild");
            delete m_Attributes[n];
            m_Attributes[n] = attribute;
        }
        else if (m_Attributes[n] == nullptr)
        {
            // Defaults are used only when there is no set yet. If the block is missing but an
            // earlier file supplied the set, that one is kept.
            LogPrintf("Warning: no attribute block [attributes:%s; file %s]. Set default...",
                      strAttributesNames[n], path);
            IAttributes* attribute = g_Creators[n]();
            VESK_ASSERT_TEXT(attribute != nullptr, "attribute != NULL");
            if (attribute == nullptr)
                continue;
            attribute->SetDefault();
            m_Attributes[n] = attribute;
        }
    }
    // The resolved path is stored because the check at the top compares resolved paths.
    m_FileName = resolved.Get();
    return true;
}

} // namespace Vesk::kavrel::ai
