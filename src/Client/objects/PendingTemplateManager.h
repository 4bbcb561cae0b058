// The template managers of the game's classes whose templates are not read yet (item containers,
// weapon magazines), made with the other managers at start-up (Client/app/ObjectModelStartup.h).
#pragma once

#include <cstdint>

#include "Client/app/BaseClassTemplate.h"

namespace Vesk::kavrel
{

// A manager whose template class comes with a later part of the game (item containers, weapon
// magazines): it answers to its keyword and class, and says that it reads no templates yet.
class PendingTemplateManager : public BaseTemplateManager
{
public:
    PendingTemplateManager(ObjectClassID classID, const char* keyword);
    ~PendingTemplateManager() override;

    bool Load(uint32_t owner, const VScriptBlock* root) override;
    bool IsKeyword(const char* name) const override;
    bool IsClassID(ObjectClassID id) const override { return id == m_ClassID; }
    ObjectClassID& GetClassIDByKeyword(ObjectClassID& out, const char* name) const override;
    void RemoveTemplates(uint32_t owner) override { (void)owner; }
    void RemoveAllTemplates() override {}
    BaseClassTemplate* FindTemplate(ObjectClassID id, const char* name) const override;

    const char* GetKeyword() const { return m_Keyword; }

private:
    const char* m_Keyword;
    ObjectClassID m_ClassID;
};

// The managers of the game's template classes (global objects; null before they are built):
// "Actor", "Weapon", "Equipment", "Container", "WeaponMagazine".
BaseTemplateManager* GetContainerTemplateManager();
BaseTemplateManager* GetWeaponMagazineTemplateManager();

} // namespace Vesk::kavrel
