// Class templates' key readers, the "Physics" block of item templates and the single-class
// template managers.
#include "Client/app/BaseClassTemplate.h"

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/VScript.h"

namespace Vesk::kavrel
{

namespace
{

// The key when it is present and its values spell the signature. A key of other values is
// reported with the rule the readers keep, so the output is never read from the wrong type.
const VScriptKey* TypedKey(const VScriptBlock* block, const char* name, const char* signature,
                           const char* rule)
{
    // A null block or name counts as an absent key and gives no warning, so a caller may pass on a
    // block it failed to find and keep its defaults.
    if (block == nullptr || name == nullptr)
        return nullptr;
    const VScriptKey* k = block->GetKey(name);
    if (k == nullptr)
        return nullptr;
    // A key with other values is treated like a missing one, apart from the warning. The readers
    // return before they assign, so no half-converted value reaches their output.
    if (!k->CheckArgs(signature))
    {
        LogWarning("WARNING: Key <%s> of block <%s> does not hold \"%s\" (%s); it is ignored", name,
                   block->GetId(), signature, rule);
        return nullptr;
    }
    return k;
}

} // namespace

void BaseClassTemplate::SetName(const char* name)
{
    // A null name trips the assertion; where execution goes on after it, the name becomes an empty
    // string instead of being read through null.
    VESK_ASSERT(name);
    m_Name = name != nullptr ? name : "";
}

// On false, out keeps what the caller put there. That is how defaults work: set the field first,
// call the reader, and ignore the result if a missing key is acceptable. The other readers below
// follow the same rule.
bool BaseClassTemplate::ReadVector3(const VScriptBlock* block, const char* key, Vector3& out)
{
    const VScriptKey* k = TypedKey(block, key, "fff", "k->CheckArgs(\"fff\")");
    if (k == nullptr)
        return false;
    out = Vector3(k->GetFloat(0), k->GetFloat(1), k->GetFloat(2));
    return true;
}

bool BaseClassTemplate::ReadFloat(const VScriptBlock* block, const char* key, float& out)
{
    const VScriptKey* k = TypedKey(block, key, "f", "k->CheckArgs(\"f\")");
    if (k == nullptr)
        return false;
    out = k->GetFloat(0);
    return true;
}

bool BaseClassTemplate::ReadInt(const VScriptBlock* block, const char* key, int32_t& out)
{
    const VScriptKey* k = TypedKey(block, key, "i", "k->CheckArgs(\"i\")");
    if (k == nullptr)
        return false;
    out = k->GetInt(0);
    return true;
}

bool BaseClassTemplate::ReadBool(const VScriptBlock* block, const char* key, bool& out)
{
    const VScriptKey* k = TypedKey(block, key, "b", "k->CheckArgs(\"b\")");
    if (k == nullptr)
        return false;
    out = k->GetBool(0);
    return true;
}

bool BaseClassTemplate::ReadString(const VScriptBlock* block, const char* key, BufString<32, 0>& out)
{
    const VScriptKey* k = TypedKey(block, key, "s", "k->CheckArgs(\"s\")");
    if (k == nullptr)
        return false;
    out = k->GetString(0);
    return true;
}

// --- PhysicsTemplateParams --------------------------------------------------------------------

PhysicsTemplateParams::PhysicsTemplateParams()
    : m_Template("entity"), m_Shape("box"), m_Material("wood"), m_Density(-1.0f), m_SoftErp(-1.0f),
      m_Bounce(-1.0f), m_Friction(-1.0f), m_BounceVelocity(-1.0f), m_AeroCoeff(-1.0f), m_Reserved(0.0f),
      m_WaterFactor(-1.0f), m_WaterViscosity(-1.0f), m_ReservedWord(0), m_Mass(-1.0f), m_PlaneCollider(false)
{
}

// Overwrites just the fields whose keys are present and well typed; the rest keep the
// constructor's values, -1.0f for most numbers. A second Load on the same object therefore merges
// into the first and does not start from the defaults.
void PhysicsTemplateParams::Load(const VScriptBlock* block)
{
    BaseClassTemplate::ReadString(block, "Template", m_Template);
    BaseClassTemplate::ReadString(block, "Shape", m_Shape);
    BaseClassTemplate::ReadString(block, "Material", m_Material);
    BaseClassTemplate::ReadFloat(block, "Mass", m_Mass);
    // This key writes the same field as "Mass" and is read after it, so it wins wherever the two
    // stand in the block: "Mass" 5 with "weight" 7 gives 7.
    BaseClassTemplate::ReadFloat(block, "weight", m_Mass);
    BaseClassTemplate::ReadFloat(block, "AeroCoeff", m_AeroCoeff);
    BaseClassTemplate::ReadFloat(block, "Bounce", m_Bounce);
    BaseClassTemplate::ReadFloat(block, "BounceVelocity", m_BounceVelocity);
    BaseClassTemplate::ReadFloat(block, "Density", m_Density);
    BaseClassTemplate::ReadFloat(block, "Friction", m_Friction);
    BaseClassTemplate::ReadFloat(block, "SoftErp", m_SoftErp);
    BaseClassTemplate::ReadFloat(block, "WaterFactor", m_WaterFactor);
    BaseClassTemplate::ReadFloat(block, "WaterViscosity", m_WaterViscosity);
    BaseClassTemplate::ReadBool(block, "PlaneCollider", m_PlaneCollider);
}

// --- Single-class managers --------------------------------------------------------------------

TemplateManagerStorage::TemplateManagerStorage(ObjectClassID classID, const char* keyword)
    : m_Keyword(keyword != nullptr ? keyword : ""), m_ClassID(classID)
{
    // The keyword and class ID are already set by the initialiser list, so the manager can be
    // matched from the moment it is registered.
    Register();
}

TemplateManagerStorage::~TemplateManagerStorage()
{
    // The derived manager has removed its templates (it alone knows their class).
    Unregister();
}

bool TemplateManagerStorage::IsKeyword(const char* name) const
{
    // faststricmp is used as a yes/no match here, unlike the usual stricmp, where 0 means equal.
    return name != nullptr && faststricmp(m_Keyword, name);
}

// The result is written to out and the same reference is returned; a foreign or null name gives
// kNoClassID, so out is set in either case.
ObjectClassID& TemplateManagerStorage::GetClassIDByKeyword(ObjectClassID& out, const char* name) const
{
    out = IsKeyword(name) ? m_ClassID : kNoClassID;
    return out;
}

// Adds one storage per call to the owner's record, so loading a second root for the same owner
// adds to its templates and replaces none. False means no block carried the keyword, and then no
// record or storage has been made.
bool TemplateManagerStorage::Load(uint32_t owner, const VScriptBlock* root)
{
    if (root == nullptr)
        return false;
    const uint32_t count = root->CountBlocks(m_Keyword);
    if (count == 0)
        return false;

    // There is one record per owner, found again here before a new one is made. RemoveTemplates
    // depends on it, as it stops at the first match.
    OwnerTemplates* record = nullptr;
    for (ListClass* o = m_Owners.m_Head; o != nullptr && record == nullptr; o = o->m_Next)
        if (static_cast<OwnerTemplates*>(o)->m_Owner == owner)
            record = static_cast<OwnerTemplates*>(o);
    if (record == nullptr)
    {
        record = new OwnerTemplates();
        record->m_Owner = owner;
        m_Owners.AddTail(record);
    }

    // The array is made at its full size and not grown later, so template pointers handed out stay
    // valid until the owner's templates are removed. Three matching blocks give one array with
    // indexes 0 to 2.
    auto* storage = new TemplateStorage();
    storage->m_Array = NewArray(count);
    storage->m_Count = count;
    record->m_Storages.AddTail(storage);

    VScriptIterator it;
    uint32_t index = 0;
    // The index check keeps the walk inside the array even if it yields more blocks than
    // CountBlocks reported.
    for (const VScriptBlock* b = root->FindFirstBlock(m_Keyword, it); b != nullptr && index < count;
         b = root->FindNextBlock(it), ++index)
    {
        BaseClassTemplate* t = Element(storage->m_Array, index);
        const char* id = b->GetId();
        if (id == nullptr || id[0] == '\0')
            LogWarning("WARNING: A <%s> template block has no name; the template is nameless", m_Keyword);
        // The name is set before Load, so it is already there while the template reads its block.
        t->SetName(id != nullptr ? id : "");
        t->Load(b);
    }
    return true;
}

// The record must be unlinked from m_Owners first, as both callers do. Its template arrays go with
// it, so pointers obtained from FindTemplate for this owner are dead afterwards.
void TemplateManagerStorage::DeleteOwner(OwnerTemplates* owner)
{
    while (ListClass* s = owner->m_Storages.m_Head)
    {
        owner->m_Storages.Remove(s);
        auto* storage = static_cast<TemplateStorage*>(s);
        DeleteArray(storage->m_Array);
        delete storage;
    }
    delete owner;
}

void TemplateManagerStorage::RemoveTemplates(uint32_t owner)
{
    for (ListClass* o = m_Owners.m_Head; o != nullptr; o = o->m_Next)
        if (static_cast<OwnerTemplates*>(o)->m_Owner == owner)
        {
            m_Owners.Remove(o);
            DeleteOwner(static_cast<OwnerTemplates*>(o));
            // The record is freed, so the loop must not step on through its m_Next.
            return;
        }
}

void TemplateManagerStorage::RemoveAllTemplates()
{
    // The head is fetched anew each pass, so nothing is read from a record already deleted.
    while (ListClass* o = m_Owners.m_Head)
    {
        m_Owners.Remove(o);
        DeleteOwner(static_cast<OwnerTemplates*>(o));
    }
}

// The templates themselves stay in their lists, so pointers to them remain valid.
void TemplateManagerStorage::ReleaseTemplateResources()
{
    ForEachTemplate([](BaseClassTemplate& t) { t.ReleaseResources(); });
}

BaseClassTemplate* TemplateManagerStorage::FindTemplate(ObjectClassID id, const char* name) const
{
    if (id != m_ClassID || name == nullptr)
        return nullptr;
    BaseClassTemplate* found = nullptr;
    // The walk has no early exit; the null check on found keeps the first match, so with duplicate
    // names the template visited first wins.
    ForEachTemplate(
        [&](BaseClassTemplate& t)
        {
            if (found == nullptr && faststricmp(t.GetName(), name))
                found = &t;
        });
    return found;
}

} // namespace Vesk::kavrel
