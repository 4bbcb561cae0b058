// Flares: glows the game puts at points of the world. Each is kept in the room that holds its
// point or, outdoors, in the quad tree; the flares of one texture share one emitter.
#include <cstdint>
#include <strings.h>

#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "EffectSystem/ParticleSystemStd.h"
#include "TerrainWorld/TWorldListChange.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"
#include "TerrainWorld/VisibleArea.h"

namespace Vesk
{

namespace
{
constexpr int32_t kOutdoorFlareChannel = 2;
constexpr uint32_t kFlareEntryFlags = 512;
// Smallest size CreateFlare accepts; anything below it gets no flare and VESK_INVALID.
constexpr float kMinFlareSize = 0.0001f;

// Reads flare.Size, so the size has to be set first. The box is a cube reaching Size to each side:
// size 2 at (10, 0, 5) gives (8, -2, 3) to (12, 2, 7). The tree item points at this same box, so
// rewriting it also changes the bounds the item shows.
void SetFlareBox(TerrainWorld::FlareData& flare, const Vector3& position)
{
    flare.Position = position;
    flare.DrawPosition = position;
    const Vector3 half(flare.Size, flare.Size, flare.Size);
    flare.Box = Box3{position - half, position + half};
}

ListStructContainer& Flares(VisibleArea& room)
{
    return room.m_Lists[VisibleArea::LIST_FLARES];
}

// A flare has one AreaLink and so can hang in one room's list at a time; Area records which one,
// and a null Area means it is in no room.
void AddToRoom(TerrainWorld::FlareData& flare, VisibleArea& room)
{
    TWORLD_REPORT_UNLESS(room.m_QuadTree == nullptr, "visArea->m_QuadTree == NULL");
    Flares(room).AddTail(&flare.AreaLink);
    flare.Area = &room;
}

// Needs a non-null Area, as the list is found through it; that is why Area is cleared last.
void RemoveFromRoom(TerrainWorld::FlareData& flare)
{
    TWORLD_REPORT_UNLESS(flare.Area->m_QuadTree == nullptr, "flare->VisArea->m_QuadTree == NULL");
    Flares(*flare.Area).Remove(&flare.AreaLink);
    flare.Area = nullptr;
}

bool IsFlareHandle(WorldHandle flare)
{
    return flare != VESK_INVALID && flare != 0;
}
} // namespace

WorldHandle TerrainWorld::CreateFlare(const char* texture, const Vector3& position, uint32_t color, float size,
                                      uint32_t flags, uint32_t userValue)
{
    // Written as a negated >= so that a NaN size, which fails every comparison, is refused too.
    if (!(size >= kMinFlareSize) || texture == nullptr)
        return VESK_INVALID;

    // Names are compared in their resolved form: "textures:flare.dds" and the path it stands for
    // share one emitter.
    BufString<128, 0> wanted;
    ResolvePathTo(texture, wanted);
    FlareParticleEmitter* emitter = nullptr;
    for (ListClass* l = m_FlareEmitters.m_Head; l != nullptr; l = l->m_Next)
    {
        auto* e = static_cast<FlareParticleEmitter*>(l);
        BufString<128, 0> name;
        ResolvePathTo(e->m_OwnMaterial.GetFileName(), name);
        if (strcasecmp(name.Get(), wanted.Get()) == 0)
        {
            emitter = e;
            break;
        }
    }
    // A new emitter joins the list only once its texture is set, so a failed texture leaves
    // nothing behind for later searches to find. Once listed it stays for the next flare of that
    // texture, even if the steps below fail.
    if (emitter == nullptr)
    {
        emitter = new FlareParticleEmitter();
        if (!emitter->SetTexture(texture))
        {
            delete emitter;
            return VESK_INVALID;
        }
        m_FlareEmitters.AddTail(emitter);
    }

    // The record is reset as a whole before it is filled, so no Area or tree pointer of an earlier
    // flare can mislead the placement test further down.
    FlareData* flare = m_FlarePool.Take();
    if (flare == nullptr)
        return VESK_INVALID;
    *flare = FlareData{};
    flare->UserValue = userValue;
    flare->Emitter = emitter;
    flare->Flags = flags;
    // The colour is packed as 0xAARRGGBB and stored as red, green, blue, alpha: 0x80FF4020 becomes
    // 255, 64, 32, 128.
    flare->Color[0] = uint8_t(color >> 16);
    flare->Color[1] = uint8_t(color >> 8);
    flare->Color[2] = uint8_t(color);
    flare->Color[3] = uint8_t(color >> 24);
    flare->Size = size;
    SetFlareBox(*flare, position);
    flare->Item.m_VisChannel = TERRVIS_FLARE_CHANNEL;
    flare->Item.m_VisBits = kFlareEntryFlags;
    // The item keeps pointers to the flare and to its box, so the record must stay at its address
    // while it is in the tree.
    flare->Item.m_Owner = flare;
    flare->Item.m_WorldAABB = &flare->Box;

    VisibleArea* room = TWorldRoomAt(*this, position);
    {
        TWorldListChange guard(*this);
        if (room != nullptr)
            AddToRoom(*flare, *room);
        else if (m_QuadTree != nullptr)
            m_QuadTree->AddData(&flare->Item, kOutdoorFlareChannel, true);
    }
    // With neither a room nor a tree holding it, the flare could not be found by place, so the
    // record goes back to the pool. The handle is made last, so a refused flare never had one.
    if (flare->Area == nullptr && flare->Item.m_Tree == nullptr)
    {
        m_FlarePool.Release(flare);
        return VESK_INVALID;
    }
    return m_FlareHandles.Add(flare);
}

// Unlinks the flare from its room or tree first, then drops the handle, then returns the record.
// Releasing it earlier would leave a list or tree pointing at a record the pool may hand out
// again.
void TerrainWorld::DeleteFlare(WorldHandle handle)
{
    if (handle == VESK_INVALID)
        return;
    FlareData* flare = GetFlare(handle);
    if (flare == nullptr)
    {
        LogWarning("WARNING: TerrainWorld::DeleteFlare() -> no flare <0x%X>", unsigned(handle));
        return;
    }
    {
        TWorldListChange guard(*this);
        if (flare->Area != nullptr)
            RemoveFromRoom(*flare);
        else if (flare->Item.m_Tree != nullptr)
            flare->Item.m_Tree->RemoveData(&flare->Item, true);
    }
    m_FlareHandles.Remove(flare);
    m_FlarePool.Release(flare);
}

// Leaves out untouched when the handle finds no flare, so callers should give it a value
// beforehand.
void TerrainWorld::GetFlarePosition(WorldHandle handle, Vector3& out)
{
    TWORLD_REPORT_UNLESS(IsFlareHandle(handle), "flareHandle!=VESK_INVALID && flareHandle != 0");
    if (const FlareData* flare = GetFlare(handle))
        out = flare->Position;
}

void TerrainWorld::SetFlarePosition(WorldHandle handle, const Vector3& position)
{
    TWORLD_REPORT_UNLESS(IsFlareHandle(handle), "flareHandle!=VESK_INVALID && flareHandle != 0");
    FlareData* flare = GetFlare(handle);
    if (flare == nullptr)
        return;
    VisibleArea* room = TWorldRoomAt(*this, position);
    TWorldListChange guard(*this);
    SetFlareBox(*flare, position);
    // Also true when both are null, that is, when the flare stays outdoors. Within one room the
    // new box is enough, since the list does not depend on position; in the tree the item has to
    // be updated.
    if (room == flare->Area)
    {
        if (room == nullptr && flare->Item.m_Tree != nullptr)
            flare->Item.m_Tree->UpdateData(&flare->Item, true);
        return;
    }
    // The old place is left before the new one is entered, because room and tree each use a single
    // link in the flare.
    if (flare->Area != nullptr)
        RemoveFromRoom(*flare);
    else if (flare->Item.m_Tree != nullptr)
        flare->Item.m_Tree->RemoveData(&flare->Item, true);
    if (room != nullptr)
        AddToRoom(*flare, *room);
    else if (m_QuadTree != nullptr)
        m_QuadTree->AddData(&flare->Item, kOutdoorFlareChannel, true);
}

// Changes one flag bit; the flare keeps its place, handle and emitter, so switching it back on
// needs no new placement.
void TerrainWorld::EnableFlare(WorldHandle handle, bool on)
{
    TWORLD_REPORT_UNLESS(IsFlareHandle(handle), "flareHandle!=VESK_INVALID && flareHandle != 0");
    FlareData* flare = GetFlare(handle);
    if (flare == nullptr)
        return;
    if (on)
        flare->Flags &= ~uint32_t(FlareData::FLARE_OFF);
    else
        flare->Flags |= FlareData::FLARE_OFF;
}

void TerrainWorld::FreeFlares()
{
    // Handles and flares go before the emitters, because each flare holds a pointer to its
    // emitter.
    m_FlareHandles.Clear();
    m_FlarePool.ClearAll();
    while (ListClass* l = m_FlareEmitters.m_Head)
    {
        m_FlareEmitters.Remove(l);
        delete static_cast<FlareParticleEmitter*>(l);
    }
}

} // namespace Vesk
