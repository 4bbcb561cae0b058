// Class templates: the configuration of a kind of object (an actor, a weapon, a piece of
// equipment ...), read from the VScript blocks of a template file and found by class keyword and
// template name. One manager per template class keeps its templates, grouped by the owner that
// loaded them; the managers form one process-wide list. The level finds and makes objects by
// their templates, so the classes are declared beside it; their code is the object model's
// (Client/objects/BaseClassTemplate.cpp).
#pragma once

#include <cstdint>

#include "Client/app/ObjectClass.h"
#include "Core/BufString.h"
#include "Core/ListClass.h"
#include "Math/Vector3.h"

namespace Vesk
{
class VScriptBlock;
} // namespace Vesk

namespace Vesk::kavrel
{

class BaseClassTemplate
{
public:
    BaseClassTemplate() = default;
    virtual ~BaseClassTemplate() = default;
    BaseClassTemplate(const BaseClassTemplate&) = delete;
    BaseClassTemplate& operator=(const BaseClassTemplate&) = delete;

    // Reads the template's keys from its block. A template keeps no pointer into the block: the
    // tree is freed once the file is loaded.
    virtual void Load(const VScriptBlock* block) = 0;
    // The keyword of the template class ("Actor", "Weapon", ...).
    virtual const char* GetClassName() const = 0;
    // The identifier of the objects the template makes.
    virtual const ObjectClassID& GetClassID() const = 0;
    // Frees what the template cached for the objects of a level.
    virtual void ReleaseResources() {}
    // The four-character code the objects it makes are named by when their placement names none;
    // 0xFFFFFFFF for a template that names none.
    virtual uint32_t GetUniqueId() const { return 0xFFFFFFFFu; }

    // A null name is reported and leaves the name empty.
    void SetName(const char* name);
    const char* GetName() const { return m_Name.Get(); }

    // Key readers: an absent key gives false and leaves the output alone; a key whose values do
    // not spell the reader's signature ("fff", "f", "i", "b", "s") is reported, leaves the
    // output alone and gives false too.
    static bool ReadVector3(const VScriptBlock* block, const char* key, Vector3& out);
    static bool ReadFloat(const VScriptBlock* block, const char* key, float& out);
    static bool ReadInt(const VScriptBlock* block, const char* key, int32_t& out);
    static bool ReadBool(const VScriptBlock* block, const char* key, bool& out);
    static bool ReadString(const VScriptBlock* block, const char* key, BufString<32, 0>& out);

    BufString<32, 0> m_Name;
};

// The "Physics" block of an item template. A float left at -1 was not given: the item keeps the
// physics material's own value.
struct PhysicsTemplateParams
{
    PhysicsTemplateParams();
    // Reads the keys present in the block; absent keys keep their values. When both "Mass" and
    // "weight" are given, "weight" wins.
    void Load(const VScriptBlock* block);

    BufString<32, 0> m_Template;
    BufString<32, 0> m_Shape;
    BufString<32, 0> m_Material;
    float m_Density;
    float m_SoftErp;
    float m_Bounce;
    float m_Friction;
    float m_BounceVelocity;
    float m_AeroCoeff;
    float m_Reserved; // carries nothing
    float m_WaterFactor;
    float m_WaterViscosity;
    uint32_t m_ReservedWord; // carries nothing
    float m_Mass;
    bool m_PlaneCollider;
};

class BaseTemplateManager
{
public:
    // The owner key of the templates loaded at start-up.
    static constexpr uint32_t kOwnerBase = 0x42415345; // 'BASE'

    BaseTemplateManager() = default;
    virtual ~BaseTemplateManager() = default;
    BaseTemplateManager(const BaseTemplateManager&) = delete;
    BaseTemplateManager& operator=(const BaseTemplateManager&) = delete;

    // Loads the templates of the root block of a file for the owner; false when the file has
    // none of the manager's keyword.
    virtual bool Load(uint32_t owner, const VScriptBlock* root) = 0;
    virtual bool IsKeyword(const char* name) const = 0;
    virtual bool IsClassID(ObjectClassID id) const = 0;
    // Stores the manager's class identifier when the name is its keyword, else kNoClassID.
    virtual ObjectClassID& GetClassIDByKeyword(ObjectClassID& out, const char* name) const = 0;
    virtual void RemoveTemplates(uint32_t owner) = 0;
    virtual void RemoveAllTemplates() = 0;
    virtual void ReleaseTemplateResources() {}
    // The first template, in loading order, of that name; null unless the identifier is the
    // manager's own (sub-class 0).
    virtual BaseClassTemplate* FindTemplate(ObjectClassID id, const char* name) const = 0;

    // Unlinks the manager from the process-wide list.
    void Unregister();

    static BaseTemplateManager* FindByKeyword(const char* keyword);
    // The first manager whose keyword it is, with its identifier in out; else null and out
    // kNoClassID.
    static BaseTemplateManager* FindClassIDByKeyword(const char* keyword, ObjectClassID& out);
    // Callers pass the bare super-class identifier (sub-class 0).
    static BaseTemplateManager* FindByClassID(ObjectClassID id);
    static void RemoveAll();
    // Loads a compiled VScript file and hands its root block to the manager that its key
    // "templateClass" names. False when the file does not load, the key is missing or no manager
    // has that keyword.
    static bool LoadTemplateFile(uint32_t owner, const char* path);

    static BaseTemplateManager* GetFirst() { return s_TemplateMgr_Start; }
    BaseTemplateManager* GetNext() const { return m_Next; }

protected:
    // Appends the manager to the list (every manager's constructor calls it).
    void Register();

private:
    BaseTemplateManager* m_Next = nullptr;
    BaseTemplateManager* m_Prev = nullptr;

    static BaseTemplateManager* s_TemplateMgr_Start;
    static BaseTemplateManager* s_TemplateMgr_End;
    static ObjectClassID s_CachedClassID;
    static BaseTemplateManager* s_CachedManager;
};

// The part of a single-class manager that does not depend on the template class: the owners'
// records and the case-insensitive keyword.
class TemplateManagerStorage : public BaseTemplateManager
{
public:
    TemplateManagerStorage(ObjectClassID classID, const char* keyword);
    ~TemplateManagerStorage() override;

    bool Load(uint32_t owner, const VScriptBlock* root) override;
    bool IsKeyword(const char* name) const override;
    bool IsClassID(ObjectClassID id) const override { return id == m_ClassID; }
    ObjectClassID& GetClassIDByKeyword(ObjectClassID& out, const char* name) const override;
    void RemoveTemplates(uint32_t owner) override;
    void RemoveAllTemplates() override;
    void ReleaseTemplateResources() override;
    BaseClassTemplate* FindTemplate(ObjectClassID id, const char* name) const override;

    const char* GetKeyword() const { return m_Keyword; }
    ObjectClassID GetManagerClassID() const { return m_ClassID; }
    // Calls f(template) for every template, in lookup order.
    template <class F> void ForEachTemplate(F&& f) const;

protected:
    // One block of templates loaded together, kept as one array.
    struct TemplateStorage : ListClass
    {
        void* m_Array = nullptr;
        uint32_t m_Count = 0;
    };
    struct OwnerTemplates : ListClass
    {
        uint32_t m_Owner = 0;
        ListClassContainer m_Storages;
    };

    // The template class's array operations.
    virtual void* NewArray(uint32_t count) = 0;
    virtual void DeleteArray(void* array) = 0;
    virtual BaseClassTemplate* Element(void* array, uint32_t index) const = 0;

    // Deletes every storage of the owner's record, then the record (already unlinked).
    void DeleteOwner(OwnerTemplates* owner);

    const char* m_Keyword;
    ObjectClassID m_ClassID;
    ListClassContainer m_Owners;
};

template <class T> class SingleClassTemplateManager : public TemplateManagerStorage
{
public:
    SingleClassTemplateManager(ObjectClassID classID, const char* keyword)
        : TemplateManagerStorage(classID, keyword)
    {
    }
    ~SingleClassTemplateManager() override { RemoveAllTemplates(); }

    T* Find(const char* name) const { return static_cast<T*>(FindTemplate(m_ClassID, name)); }

protected:
    void* NewArray(uint32_t count) override { return new T[count]; }
    void DeleteArray(void* array) override { delete[] static_cast<T*>(array); }
    BaseClassTemplate* Element(void* array, uint32_t index) const override
    {
        return &static_cast<T*>(array)[index];
    }
};

template <class F> void TemplateManagerStorage::ForEachTemplate(F&& f) const
{
    for (ListClass* o = m_Owners.m_Head; o != nullptr; o = o->m_Next)
        for (ListClass* s = static_cast<OwnerTemplates*>(o)->m_Storages.m_Head; s != nullptr; s = s->m_Next)
        {
            auto* storage = static_cast<TemplateStorage*>(s);
            for (uint32_t i = 0; i < storage->m_Count; ++i)
                f(*Element(storage->m_Array, i));
        }
}

} // namespace Vesk::kavrel
