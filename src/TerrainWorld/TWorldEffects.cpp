// Effects in the world: each placed effect is listed in the room that holds its reference point
// or, outdoors, kept in the quad tree, and follows its effect's moves; the others are drawn every
// frame from the global list.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Log.h"
#include "EffectSystem/EffectManager.h"
#include "EffectSystem/IEffect.h"
#include "TerrainWorld/TWorldListChange.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainEffect.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/VmfNode.h"
#include "TerrainWorld/ViewFrame.h"
#include "TerrainWorld/VisibleArea.h"

namespace Vesk
{

namespace
{
constexpr int32_t kOutdoorEffectChannel = 2;
// Passed to the tree both by AddEffect and by OnEffectMoved, so an effect that comes back outdoors
// is filed under the same channel.
constexpr uint32_t kEffectEntryFlags = 16;

TerrainWorld::EffectData* FromAreaLink(ListStruct* link)
{
    // Steps back from the link to the record around it. This holds only for a link that is an
    // AreaLink; an OwnedLink lies at another offset and needs FromOwnedLink.
    return reinterpret_cast<TerrainWorld::EffectData*>(reinterpret_cast<char*>(link) -
                                                       offsetof(TerrainWorld::EffectData, AreaLink));
}

TerrainWorld::EffectData* FromOwnedLink(ListStruct* link)
{
    return reinterpret_cast<TerrainWorld::EffectData*>(reinterpret_cast<char*>(link) -
                                                       offsetof(TerrainWorld::EffectData, OwnedLink));
}

Vector3 ReferencePoint(const IEffect& effect)
{
    // With the flag, a box from (0, 0, 0) to (4, 2, 6) gives the point (2, 1, 3); without it the
    // effect's own position counts.
    if ((effect.m_Flags & EFFECT_FLAG_BOX_CENTRE) != 0)
        return (effect.m_WorldBox.min + effect.m_WorldBox.max) * 0.5f;
    return effect.GetPosition();
}

bool IsKind(const char* kind, const char* code)
{
    // Accepts exactly four characters: "RAINY" fails on the fifth. A shorter text already differs
    // at its terminator, so kind[4] is not read past its end.
    return std::strncmp(kind, code, 4) == 0 && kind[4] == '\0';
}
} // namespace

void TerrainWorld::AddEffect(IEffect* effect, uint32_t mode)
{
    TWORLD_REPORT_UNLESS(effect != nullptr, "effect");
    if (effect == nullptr)
        return;
    TWORLD_REPORT_UNLESS(effect->m_WorldData == nullptr, "effect->GetWorldData()==0");
    if (effect->m_WorldData != nullptr)
        return; // already in the world: adding it again would list it twice
    // When no record is to be had, the effect is left untouched with a null m_WorldData, and
    // RemoveEffect then ignores it.
    EffectData* ed = m_EffectDataPool.Take();
    TWORLD_REPORT_UNLESS(ed != nullptr, "ed!=NULL");
    if (ed == nullptr)
        return;
    *ed = EffectData{};
    ed->Effect = effect;
    ed->Mode = int32_t(mode);
    effect->m_WorldData = ed;

    if (mode != EFFECT_GLOBAL)
    {
        // Placement needs both a cull box and a registered move callback, since without the
        // callback the effect could leave its room unnoticed. If either is missing, it falls
        // through to the global list.
        if ((effect->m_Flags & EFFECT_FLAG_CULL_BOX) != 0 && effect->AddTransformCallback(&OnEffectMoved, this))
        {
            ed->Item.m_VisChannel = TERRVIS_EFFECT_CHANNEL;
            ed->Item.m_VisBits = kEffectEntryFlags;
            ed->Item.m_Owner = effect;
            // The item holds the address of the effect's own box, so the effect has to leave the
            // tree before it is destroyed.
            ed->Item.m_WorldAABB = &effect->m_WorldBox;
            VisibleArea* room = TWorldRoomAt(*this, ReferencePoint(*effect));
            TWorldListChange guard(*this);
            if (room != nullptr)
            {
                room->m_Lists[VisibleArea::LIST_EFFECTS].AddTail(&ed->AreaLink);
                ed->Area = room;
            }
            else
            {
                TWORLD_REPORT_UNLESS(m_QuadTree != nullptr, "m_QuadTree");
                // A failure is only logged and the record stays. As long as Item.m_Tree is null,
                // OnEffectMoved tries the tree again at the next move outdoors.
                if (m_QuadTree == nullptr || !m_QuadTree->AddData(&ed->Item, kOutdoorEffectChannel, true))
                    LogWarning("WARNING: Failed to place effect <0x%llX> in tree",
                               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(effect)));
            }
            // The owned list has a link of its own, so an effect can be in a room's list and in
            // this one at once.
            if (mode == EFFECT_OWNED)
                m_OwnedEffects.AddTail(&ed->OwnedLink);
            return;
        }
        // An owned effect that could not be placed is not put in m_OwnedEffects, so its mode must
        // not claim that it is.
        if (mode == EFFECT_OWNED)
            ed->Mode = EFFECT_PLACED;
    }
    TWorldListChange guard(*this);
    // The link used for rooms serves here too, so a record is in a room's list or in the global
    // list, not in both.
    m_GlobalEffects.AddTail(&ed->AreaLink);
}

void TerrainWorld::RemoveEffect(IEffect* effect)
{
    TWORLD_REPORT_UNLESS(effect != nullptr, "effect");
    if (effect == nullptr || effect->m_WorldData == nullptr)
        return;
    auto* ed = static_cast<EffectData*>(effect->m_WorldData);
    // The mode alone does not tell: an effect that fell back to the global list keeps
    // EFFECT_PLACED. Only AddEffect's placing branch sets m_Owner, so that decides which list to
    // unlink from.
    const bool placed = ed->Mode != EFFECT_GLOBAL && ed->Item.m_Owner == effect;
    // The callback goes first, so that no move reaches OnEffectMoved while the record is being
    // taken apart.
    if (placed)
        effect->RemoveTransformCallback(&OnEffectMoved, this);
    {
        TWorldListChange guard(*this);
        if (placed)
        {
            if (ed->Item.m_Tree != nullptr)
                ed->Item.m_Tree->RemoveData(&ed->Item, true);
            if (ed->Area != nullptr)
            {
                ed->Area->m_Lists[VisibleArea::LIST_EFFECTS].Remove(&ed->AreaLink);
                ed->Area = nullptr;
            }
            ed->Item.m_Owner = nullptr;
            if (ed->Mode == EFFECT_OWNED)
                m_OwnedEffects.Remove(&ed->OwnedLink);
        }
        else
        {
            m_GlobalEffects.Remove(&ed->AreaLink);
        }
    }
    effect->m_WorldData = nullptr;
    // FreeEffectRecords takes a record with a null Effect as free, so this is cleared before the
    // record goes back.
    ed->Effect = nullptr;
    m_EffectDataPool.Release(ed);
}

void TerrainWorld::OnEffectMoved(IEffect* effect, void* context)
{
    auto* world = static_cast<TerrainWorld*>(context);
    auto* ed = effect != nullptr ? static_cast<EffectData*>(effect->m_WorldData) : nullptr;
    TWORLD_REPORT_UNLESS(ed != nullptr, "ed");
    if (ed == nullptr || world == nullptr)
        return;
    TWORLD_REPORT_UNLESS(ed->Item.m_Owner == effect, "ed->QtreeData.Owner==pEffect");
    if (ed->Item.m_Owner != effect)
        return;
    const Vector3 point = effect->GetPosition();
    // A move within the same room changes no list and ends here. An outdoor effect has no Area and
    // always goes on to the room lookup.
    if (ed->Area != nullptr && ed->Area->IsPointInside(point))
        return;
    VisibleArea* room = TWorldRoomAt(*world, point);

    TWorldListChange guard(*world);
    if (ed->Area != nullptr)
    {
        TWORLD_REPORT_UNLESS(room != ed->Area, "visArea != ed->VisArea");
        ed->Area->m_Lists[VisibleArea::LIST_EFFECTS].Remove(&ed->AreaLink);
        ed->Area = nullptr;
    }
    if (room == nullptr)
    {
        // Still outdoors, the item is updated in the tree it is in; coming out of a room it is in
        // no tree and is added.
        if (ed->Item.m_Tree != nullptr)
            ed->Item.m_Tree->UpdateData(&ed->Item, true);
        else if (world->m_QuadTree != nullptr)
            world->m_QuadTree->AddData(&ed->Item, kOutdoorEffectChannel, true);
        return;
    }
    // Going indoors, the item leaves the tree before it joins the room's list, or it would be
    // found by both ways.
    if (ed->Item.m_Tree != nullptr)
    {
        TWORLD_REPORT_UNLESS(ed->Item.m_Tree == world->m_QuadTree, "ed->QtreeData.GetTree()==world->m_QuadTree");
        ed->Item.m_Tree->RemoveData(&ed->Item, true);
    }
    room->m_Lists[VisibleArea::LIST_EFFECTS].AddTail(&ed->AreaLink);
    ed->Area = room;
}

IEffect* TerrainWorld::CreateEffect(const char* kind, const Matrix4* transform, INode* node, uint32_t mode,
                                    const void* params)
{
    if (kind == nullptr)
        return nullptr;
    // Breaking glass: the record's model (or the node's), mesh, levels and colour.
    if (IsKind(kind, "GLAS"))
    {
        const auto* glass = static_cast<const WorldGlassParams*>(params);
        TWORLD_REPORT_UNLESS(glass != nullptr, "ExParams");
        if (glass == nullptr)
            return nullptr;
        // A model named in the parameters wins; the node is asked only when there is none, and a
        // null node simply fails the cast.
        VmfModelContext* model = glass->Model;
        if (auto* vmf = dynamic_cast<VmfNode*>(node); model == nullptr && vmf != nullptr && vmf->HasModel())
            model = &vmf->GetModel();
        if (model == nullptr)
            return nullptr;
        // The glass path takes the mode along and returns here, so AddEffect below is not called
        // for it.
        return CreateGlassEffect(*model, glass->Mesh, glass->Levels, glass->Colour, mode);
    }
    // Rain and snow: one of each, kept in the weather list.
    if (IsKind(kind, "RAIN") || IsKind(kind, "SNOW"))
        return CreateWeatherEffect(IsKind(kind, "RAIN") ? TWorldTag("RAIN") : TWorldTag("SNOW"), node);
    TWORLD_REPORT_UNLESS(g_sgEffectMgr != nullptr, "g_sgEffectMgr");
    TWORLD_REPORT_UNLESS(transform != nullptr || node != nullptr, "transform != NULL || node != NULL");
    // Either a transform or a node is enough to create an effect by name; only the lack of both is
    // refused.
    if (g_sgEffectMgr == nullptr || (transform == nullptr && node == nullptr))
        return nullptr;
    IEffect* effect = g_sgEffectMgr->CreateEffectByName(kind, transform, node);
    if (effect != nullptr)
        AddEffect(effect, mode);
    return effect;
}

// The codes of rain and snow find the listed weather effect; any other value is an identifier
// of the world file's effects.
IEffect* TerrainWorld::FindEffect(uint32_t code)
{
    if (code == TWorldTag("SNOW") || code == TWorldTag("RAIN"))
        return FindWeatherEffect(code);
    // Empty slots are skipped and the first match in array order is returned. The identifier is
    // compared as unsigned, so an m_WorldID of -1 matches 0xFFFFFFFF.
    for (int32_t i = 0; i < m_NumEffectsWorld; ++i)
        if (m_EffectsWorld[i] != nullptr && uint32_t(m_EffectsWorld[i]->m_WorldID) == code)
            return m_EffectsWorld[i];
    return nullptr;
}

int32_t TerrainWorld::AddBoxArea(int32_t kind, const Box3& box)
{
    if (kind != 0)
        return int32_t(VESK_INVALID);
    m_WorldBoxes.Add(box);
    // The new box's index, held to 16 bits: the third box added gives 2.
    return (m_WorldBoxes.Size() - 1) & 0xFFFF;
}

void TerrainWorld::FreeEffectRecords()
{
    // The loop ends only because RemoveEffect takes the head off this list. The effect pointer is
    // read beforehand, as RemoveEffect clears it in the record, and deletion comes last, as
    // RemoveEffect still uses the effect.
    while (!m_OwnedEffects.IsEmpty())
    {
        IEffect* effect = FromOwnedLink(m_OwnedEffects.BeginIt)->Effect;
        RemoveEffect(effect);
        effect->DeleteThis();
    }
    while (!m_GlobalEffects.IsEmpty())
    {
        IEffect* effect = FromAreaLink(m_GlobalEffects.BeginIt)->Effect;
        RemoveEffect(effect);
        effect->DeleteThis();
    }
    // The placed effects left are their callers': they leave the world undeleted, so that none
    // keeps a record of the ring or a move listener of the world once the world is gone.
    for (int32_t i = 0; i < m_EffectDataPool.GetPoolSize(); ++i)
    {
        EffectData* ed = m_EffectDataPool.GetItem(i);
        if (ed == nullptr)
            break;
        // Records released by the two loops above have a null Effect and are passed over.
        if (ed->Effect != nullptr)
            RemoveEffect(ed->Effect);
    }
}

} // namespace Vesk
