// Zone configurations built in memory for the tests: zones and forms by name in the blocks the
// zone manager reads, loaded into a manager's zone component as a level's zone file would be.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_ZoneManager.h"
#include "AI/tests/AIConfigTree.h"
#include "Core/VScriptSave.h"

namespace Vesk::kavrel::ai::testkit
{

// Adds one "Zone" block per name to "Zones" and one "Form" block per name to "Forms" (each block
// only when a name is given); the blocks are returned for more keys.
struct ZoneTree
{
    ZoneTree(std::initializer_list<const char*> zoneNames, std::initializer_list<const char*> formNames)
    {
        if (zoneNames.size() > 0)
        {
            zones = root.NewBlock("Zones");
            for (const char* name : zoneNames)
                zones->NewBlock("Zone", name);
        }
        if (formNames.size() > 0)
        {
            forms = root.NewBlock("Forms");
            for (const char* name : formNames)
                forms->NewBlock("Form", name);
        }
    }
    VScriptSave::Block* Zone(int32_t n) { return zones->GetBlock(n); }
    VScriptSave::Block* Form(int32_t n) { return forms->GetBlock(n); }

    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* zones = nullptr;
    VScriptSave::Block* forms = nullptr;
};

// The manager's zone component with the tree read into it.
inline ZoneManager& ConfigureZones(Manager& manager, const VScriptSave::Block& root)
{
    auto* zones = dynamic_cast<ZoneManager*>(manager.GetComponentSlot(COMPONENT_ZONE_MANAGER));
    EXPECT_NE(zones, nullptr);
    test::LoadedTree tree(root);
    EXPECT_TRUE(zones->LoadConfig(tree.block));
    return *zones;
}

} // namespace Vesk::kavrel::ai::testkit
