// Class templates: the configuration of a kind of object (an actor, a weapon, a piece of
// equipment ...), read from the VScript blocks of a template file and found by class keyword and
// template name. One manager per template class keeps its templates; the managers form one
// process-wide list, in which the level finds the manager of an entity's class keyword. The list
// is the level's (Client/app/TemplateManager.cpp); the templates' key readers and the managers of
// one template class are the object model's (Client/app/BaseClassTemplate.h, their code in Client/objects).
#pragma once

#include <cstdint>

#include "Client/app/ObjectClass.h"
#include "Core/BufString.h"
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

} // namespace Vesk::kavrel
