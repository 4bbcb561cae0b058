// Object classes: the common save protocol and the factory registry. The families' factories are
// global objects of their own code (the items', weapons' and tag points' of the objects, the
// characters' of the characters); the level makes objects it does not know through the registry.
#include "Client/app/ObjectClass.h"

#include <algorithm>
#include <map>
#include <vector>

#include "Core/BufString.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

namespace
{

// The factory registry: super-class code to the first factory registered for it. Made on the
// first registration, deleted by FactoryClearAll or when its last factory goes.
using FactoryMap = std::map<uint32_t, ObjectClassFactory*>;
FactoryMap* s_Factories = nullptr;
// The factories an emptied registry held, as long as they live: FactoryRestoreAll registers them
// again. Never freed, so that a factory destroyed among the program's last static objects finds it.
std::vector<ObjectClassFactory*>& LostFactories()
{
    static auto* lost = new std::vector<ObjectClassFactory*>();
    return *lost;
}

} // namespace

ObjectClass::ObjectClass()
{
    m_Name[0] = '\0';
}

ObjectClass::~ObjectClass() = default;

bool ObjectClass::LoadFromStream(IFileStream* stream, int32_t storeVersion)
{
    (void)stream;
    (void)storeVersion;
    return false;
}

void ObjectClass::DeleteThis()
{
    delete this;
}

bool ObjectClass::IsClassID(ObjectClassID id) const
{
    return m_ClassID == id;
}

void ObjectClass::SetName(const char* name)
{
    SafeStrCopy(m_Name, name != nullptr ? name : "", kNameSize);
}

uint32_t ObjectClass::SaveIdOf(ISave* save, const ObjectClass* object)
{
    return save != nullptr ? save->GetSaveId(object) : 0;
}

bool ObjectClass::SaveState(ISave* save)
{
    m_SaveID = SaveIdOf(save, this);
    save->WriteDword(m_ClassID.GetValue());
    save->WriteDword(m_SaveID);
    save->WriteString(m_Name);
    return true;
}

bool ObjectClass::LoadState(ILoad* load)
{
    if (!load->ReadDword(m_SaveID))
        return false;
    const int32_t result = load->ReadCString(m_Name, kNameSize);
    if (result == 0)
        return true;
    // Names are saved with at most 23 characters: a longer one (or a failed read) is a broken
    // record, and reading on would take the name's bytes for the next fields.
    m_Name[0] = '\0';
    if (result > 0)
        LogWarning("WARNING: Saved object name of %d bytes is longer than %u", result, kNameSize);
    return false;
}

void ObjectClass::RegisterLoadPointer()
{
    ILoad::RegisterPointer(this, m_SaveID);
}

ObjectClassFactory* ObjectClass::FindFactory(ObjectClassID id)
{
    if (s_Factories == nullptr)
        return nullptr;
    auto it = s_Factories->find(id.SuperClassID());
    return it != s_Factories->end() ? it->second : nullptr;
}

ObjectClass* ObjectClass::Create(ObjectClassID id)
{
    ObjectClassFactory* factory = FindFactory(id);
    return factory != nullptr ? factory->Allocate(id.SubClassID()) : nullptr;
}

void ObjectClass::FactoryClearAll()
{
    if (s_Factories == nullptr)
        return;
    std::vector<ObjectClassFactory*>& lost = LostFactories();
    for (const auto& entry : *s_Factories)
        if (std::find(lost.begin(), lost.end(), entry.second) == lost.end())
            lost.push_back(entry.second);
    delete s_Factories;
    s_Factories = nullptr;
}

void ObjectClass::FactoryRestoreAll()
{
    // A factory of the same code registered meanwhile stays.
    const std::vector<ObjectClassFactory*> lost = std::move(LostFactories());
    LostFactories().clear();
    for (ObjectClassFactory* f : lost)
        if (!f->IsRegistered())
            f->Register();
}

void ObjectClassFactory::Register()
{
    if (s_Factories == nullptr)
        s_Factories = new FactoryMap();
    m_RegisteredCode = GetSuperClassID();
    s_Factories->emplace(m_RegisteredCode, this);
}

bool ObjectClassFactory::IsRegistered() const
{
    if (s_Factories == nullptr)
        return false;
    auto it = s_Factories->find(GetSuperClassID());
    return it != s_Factories->end() && it->second == this;
}

ObjectClassFactory::~ObjectClassFactory()
{
    std::vector<ObjectClassFactory*>& lost = LostFactories();
    lost.erase(std::remove(lost.begin(), lost.end(), this), lost.end());
    if (s_Factories == nullptr || m_RegisteredCode == kNotRegistered)
        return;
    auto it = s_Factories->find(m_RegisteredCode);
    if (it == s_Factories->end())
        return;
    if (it->second != this)
    {
        // A second factory of a code was never registered: the entry stays the first one's.
        LogWarning("WARNING: ObjectClass factory (%d) is not the registered one (it->second == this)",
                   int(m_RegisteredCode));
        return;
    }
    s_Factories->erase(it);
    if (s_Factories->empty())
        ObjectClass::FactoryClearAll();
}

} // namespace Vesk::kavrel
