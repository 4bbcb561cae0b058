// The class templates' common parts: the "Physics" block of item templates and the single-class
// managers that keep one template class's templates, grouped by the owner that loaded them. The
// template and manager bases and the managers' process-wide list are the level's
// (Client/app/TemplateManager.h).
#pragma once

#include <cstdint>

#include "Client/app/TemplateManager.h"
#include "Core/BufString.h"
#include "Core/ListClass.h"

namespace Vesk::kavrel
{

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
