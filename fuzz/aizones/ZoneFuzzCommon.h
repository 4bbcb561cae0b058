// Shared by the zone fuzz targets: a manager whose zone component knows a few zones and forms,
// and the walk over every lookup of a configured zone manager.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_ZoneManager.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "Core/GlobalObject.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"

#include "../QuietLog.h"

namespace vfuzz
{

// A configuration with the zones and forms, each block only when names are given, and its
// image loaded back.
struct ZoneConfig
{
    ZoneConfig(std::initializer_list<const char*> zones, std::initializer_list<const char*> forms)
    {
        using Vesk::VScriptSave::Block;
        Block root(Block::Root{});
        if (zones.size() > 0)
        {
            Block* z = root.NewBlock("Zones");
            for (const char* name : zones)
                z->NewBlock("Zone", name)->NewKey("Priority")->AddInt(1);
        }
        if (forms.size() > 0)
        {
            Block* f = root.NewBlock("Forms");
            for (const char* name : forms)
                f->NewBlock("Form", name)->NewKey("AttractMask")->AddString("f0|guard");
            Block* t = root.NewBlock("ReactionTypes")->NewBlock("ReactionType", "see");
            t->NewKey("ReactionUID")->AddString("REACTION_ALERT");
        }
        char* data = nullptr;
        size_t size = 0;
        std::FILE* fp = open_memstream(&data, &size);
        if (fp == nullptr || !root.Write(fp))
            std::abort();
        std::fclose(fp);
        image.assign(data, data + size);
        std::free(data);
        block = script.Load(image.data(), uint32_t(image.size()), "config");
        if (block == nullptr)
            std::abort();
    }
    std::vector<uint8_t> image;
    Vesk::VScript script;
    const Vesk::VScriptBlock* block = nullptr;
};

inline Vesk::kavrel::ai::Manager& ZoneFuzzManager()
{
    using namespace Vesk::kavrel::ai;
    QuietLog();
    static Manager* manager = [] {
        Vesk::GlobalObjectManager::Build();
        Vesk::kavrel::ai::RegisterLevelAI();
        auto* m = new Manager();
        // The names the tests' seeds use.
        ZoneConfig config({"z0", "z1", "z2", "z3", "z4", "z5", "z6", "z7", "z8", "z9", "z10", "z11"},
                          {"guard", "civil"});
        auto* zones = dynamic_cast<ZoneManager*>(m->GetComponentSlot(COMPONENT_ZONE_MANAGER));
        if (zones == nullptr || !zones->LoadConfig(config.block))
            std::abort();
        return m;
    }();
    return *manager;
}

// Every lookup of every record, with a visitor in each zone in turn and in all of them.
inline void WalkZones(Vesk::kavrel::ai::ZoneManager& zones)
{
    using namespace Vesk::kavrel::ai;
    if (zones.GetNumZones() > ZoneManager::MAX_ZONES || zones.GetNumForms() > ZoneManager::MAX_FORMS ||
        zones.GetNumReactionTypes() > ZoneManager::MAX_REACTION_TYPES)
        __builtin_trap();
    ZoneVisitor all;
    for (int32_t z = 0; z < zones.GetNumZones(); ++z)
    {
        ZoneVisitor one;
        const char* name = zones.GetZoneName(z);
        if (name == nullptr)
            __builtin_trap();
        one.Enter(name, {1, 1}, &zones);
        all.Enter(name, {1, 1}, &zones);
        // The first forms, the last one and the indices just outside the table.
        const int32_t n = zones.GetNumForms();
        for (int32_t a : {-1, 0, 1, n - 1, n})
            for (int32_t p : {-1, 0, 1, n - 1, n})
                for (uint32_t state : {0u, 1u, 0x7Fu})
                {
                    const int32_t found = zones.FindZoneReaction(one, a, p, state);
                    // Two zones of one name: the name leads to the first.
                    if (found != -1 && found != zones.GetZoneId(name))
                        __builtin_trap();
                    (void)zones.GetReaction(all, a, p, state);
                    (void)zones.GetDecamouflageTimeCoeff(all, &a, &p);
                    (void)zones.HasActiveReaction(z, &a, &p);
                }
    }
    for (int32_t f = 0; f < zones.GetNumForms(); ++f)
        (void)zones.IsAttractForm(f, 0), (void)zones.IsSynchroNotAggrForm(f, 1), (void)zones.IsFuckAnimForm(0, f);
}

} // namespace vfuzz
