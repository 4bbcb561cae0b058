// Object classes: the common save protocol and the factory registry.
#include "Client/ObjectClass.h"

#include <map>

#include "Core/AssertText.h"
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
    if (load->ReadCString(m_Name, kNameSize) != 0)
    {
        // A name that does not fit (or a failed read) leaves the name empty; the object loads on.
        m_Name[0] = '\0';
    }
    return true;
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
    delete s_Factories;
    s_Factories = nullptr;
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
    if (s_Factories == nullptr || m_RegisteredCode == kNotRegistered)
        return;
    auto it = s_Factories->find(m_RegisteredCode);
    if (it == s_Factories->end())
        return;
    VESK_ASSERT_TEXT(it->second == this, "it->second == this");
    if (it->second != this)
        return;
    s_Factories->erase(it);
    if (s_Factories->empty())
        ObjectClass::FactoryClearAll();
}

} // namespace Vesk::kavrel
