// The decal pools, the persistent records, the normal filter and the building of one piece.
#include "Core/MSpace.h"
#include "MeshSystem/SkinInfo.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldDecals.h"

#include <algorithm>
#include <cstring>

namespace Vesk
{

void DecalReference::Begin(const DecalDesc& desc)
{
    // Without the flag Has stays false and both normals stay zero, so the first triangle that Keep
    // accepts supplies the reference.
    Has = (desc.Flags & DECAL_FLAG_DIRECTION) != 0;
    Current = First = Has ? desc.Direction : Vector3(0.0f, 0.0f, 0.0f);
}

// The answer depends on the order of the triangles, because a kept one can move Current for those
// after it. First stays put and limits how far Current may drift.
bool DecalReference::Keep(const Vector3& n, const DecalDesc& desc)
{
    const uint32_t flags = desc.Flags;
    if ((flags & DECAL_FLAG_DIRECTION) != 0)
    {
        if ((flags & DECAL_FLAG_ADAPT) != 0)
        {
            if (n.Dot(Current) < -0.05f)
                return false;
            // Example with Current and First (0,0,1): n (1,0,0) has dot 0 with both, the mean
            // (0.5,0,0.5) has dot 0.5 with First, so it is kept and becomes Current. Then n
            // (0,1,0) gives the mean (0.25,0.5,0.25), whose dot 0.25 is not above 0.3, and is
            // rejected. The mean is not normalized, so later dots with Current come out smaller.
            if (n.Dot(Current) < 0.2f && n.Dot(First) < 0.2f)
            {
                const Vector3 a = (Current + n) * 0.5f;
                if (a.Dot(First) <= 0.3f)
                    return false;
                Current = a;
            }
            return true;
        }
        // Reached only without DECAL_FLAG_ADAPT, which takes precedence and leaves PlaneValue
        // unread. Current is still the given direction here. For unit vectors a PlaneValue of 0.5
        // accepts normals within 60 degrees.
        if ((flags & DECAL_FLAG_PLANE) != 0)
            return n.Dot(Current) >= desc.PlaneValue;
        return true;
    }
    if ((flags & DECAL_FLAG_PLANE) != 0 && n.Dot(desc.Direction) < desc.PlaneValue)
        return false;
    // The first triangle past the plane test sets both normals, whatever way it faces.
    if (!Has)
    {
        Current = First = n;
        Has = true;
        return true;
    }
    if (n.Dot(Current) < -0.05f)
        return false;
    // Same drift rule as above with looser limits: a mean whose dot with First is 0.25 passes here
    // but fails in the directed case.
    if (n.Dot(Current) < 0.05f && n.Dot(First) < 0.2f)
    {
        const Vector3 a = (Current + n) * 0.5f;
        if (a.Dot(First) <= 0.2f)
            return false;
        Current = a;
    }
    return true;
}

TWorldDecals::TWorldDecals()
    : m_Managers(std::make_unique<TWorldDecalManager[]>(kNumManagers)),
      m_Pieces(std::make_unique<DecalStd[]>(kNumPieces)),
      m_Buffers(std::make_unique<MSpace>(kBufferBytes, "DecalBuffers"))
{
    // Each piece points back to its pool, whose address is fixed because the class cannot be
    // copied.
    for (int32_t i = 0; i < kNumPieces; ++i)
        m_Pieces[i].Pool = this;
}

TWorldDecals::~TWorldDecals()
{
    // Managers still in a surface's list leave it, and their pieces come back here.
    for (int32_t i = 0; i < kNumManagers; ++i)
        if (m_Managers[i].m_InUse)
            m_Managers[i].DeleteThis();
    // Geometry must go back while m_Buffers exists. Members are destroyed in reverse order of
    // declaration, so the memory space would otherwise go before the pieces.
    for (int32_t i = 0; i < kNumPieces; ++i)
        m_Pieces[i].FreeGeometry();
    for (Texture* texture : m_DecalTextures)
        texture->Release();
    if (m_SkinPalette != nullptr)
        SkinInfo_ReleaseTempPaletteArray(m_SkinPalette);
}

void TWorldDecals::LimitSurfaces(int32_t& numLand, int32_t& numObjects)
{
    numLand = std::clamp(numLand, 0, MAX_DECAL_COLLISION_INFO);
    numObjects = std::clamp(numObjects, 0, MAX_DECAL_COLLISION_INFO - numLand);
}

void TWorldDecals::OnDecalRemoved(Decal* decal, void* user)
{
    (void)user;
    // The cast holds because MakePiece installs this callback only on managers that it fills with
    // DecalStd pieces.
    auto* piece = static_cast<DecalStd*>(decal);
    piece->FreeGeometry();
    piece->InUse = false;
}

void TWorldDecals::OnManagerFreed(DecalManager* manager, void* user)
{
    (void)user;
    auto* m = static_cast<TWorldDecalManager*>(manager);
    m->Reset();
    m->m_Texture = nullptr;
    m->m_Placement = nullptr;
    // Clearing m_InUse is what lets TakeManager hand the slot out again.
    m->m_InUse = false;
}

void TWorldDecals::FreePiece(DecalStd* piece)
{
    DecalManager* manager = piece->Manager;
    // With no manager there is no removal callback to run, so the piece is returned to the pool
    // directly.
    if (manager == nullptr)
    {
        OnDecalRemoved(piece, this);
        return;
    }
    manager->RemoveDecal(piece); // the removed callback returns it to the pool
    if (manager->m_StartDecal == nullptr)
        manager->DeleteThis();
}

void TWorldDecals::FreeOldDecals(int32_t count, int32_t forced, float now)
{
    int32_t expiredFrees = 0;
    int32_t forcedFrees = 0;
    for (int32_t step = 0; step < kNumPieces; ++step)
    {
        DecalStd& piece = m_Pieces[m_Cursor];
        // The cursor outlives the call, so the next walk resumes after the last piece examined and
        // forced frees move round the pool instead of hitting the same slots. After 127 it wraps
        // to 0.
        m_Cursor = (m_Cursor + 1) % kNumPieces;
        if (!piece.InUse)
            continue;
        // Expiry is tested first, so an expired piece goes even without DECAL_FLAG_REMOVABLE and
        // does not use up the forced allowance.
        if (piece.HasExpired(now))
        {
            FreePiece(&piece);
            if (count != -1 && ++expiredFrees >= count)
                return;
        }
        else if (forced > 0 && (piece.Flags & DECAL_FLAG_REMOVABLE) != 0)
        {
            FreePiece(&piece);
            if (++forcedFrees >= forced)
                return;
        }
    }
}

DecalStd* TWorldDecals::AllocDecal(float now)
{
    for (int32_t attempt = 0; attempt < 2; ++attempt)
    {
        for (int32_t i = 0; i < kNumPieces; ++i)
        {
            DecalStd& piece = m_Pieces[i];
            if (!piece.InUse)
            {
                piece.InUse = true;
                piece.Value = -1;
                return &piece;
            }
        }
        // Room is made only once the pool is full: up to 16 expired pieces, or one removable piece
        // that may still have time left.
        if (attempt == 0)
            FreeOldDecals(16, 1, now);
    }
    return nullptr;
}

TWorldDecalManager* TWorldDecals::TakeManager(float now)
{
    for (int32_t attempt = 0; attempt < 3; ++attempt)
    {
        for (int32_t i = 0; i < kNumManagers; ++i)
            if (!m_Managers[i].m_InUse)
            {
                m_Managers[i].m_InUse = true;
                return &m_Managers[i];
            }
        // Nothing is forced here; a manager comes free only when the last of its pieces has
        // expired.
        if (attempt < 2)
            FreeOldDecals(-1, 0, now);
    }
    return nullptr;
}

void TWorldDecals::ExpirePersistentDecals(float now)
{
    // Walking down makes the swap with the last record work: the record moved into slot i had a
    // higher index and was already checked. With 5 records and number 2 expired, record 4 moves to
    // slot 2 and the walk goes on at 1.
    for (int32_t i = m_NumPersistent - 1; i >= 0; --i)
        if ((m_Persistent[i].Flags & DECAL_FLAG_EXPIRES) != 0 && now >= m_Persistent[i].ExpiryTime)
            m_Persistent[i] = m_Persistent[--m_NumPersistent];
    m_PersistentCountdown = kPersistentCountdown;
}

void TWorldDecals::RecordPersistent(const DecalDesc& desc, float now)
{
    // The countdown starts at 64, so the 65th call after a reset takes it to -1 and triggers the
    // sweep.
    if (--m_PersistentCountdown < 0)
        ExpirePersistentDecals(now);
    if (m_NumPersistent >= kMaxPersistent)
        return;
    // The expiry time is filled in for every record but read only when DECAL_FLAG_EXPIRES is set.
    m_Persistent[m_NumPersistent++] = {desc.Position, desc.Direction, desc.PlaneValue, desc.Flags, desc.Lifetime,
                                       desc.Width,    desc.Height,    desc.DecalTexture, now + desc.Lifetime};
}

bool TWorldDecals::AddPolygon(const DecalClip::Vertex* polygon, int32_t count)
{
    // A degenerate polygon adds nothing, yet reports true because false tells the caller to stop
    // adding.
    if (count < 3)
        return true;
    const int32_t indices = 3 * (count - 2);
    // Both limits are checked before anything is written, so a refused polygon leaves the piece as
    // it was.
    if (m_NumVertices + count > kMaxVertices || m_NumIndices + indices > kMaxIndices)
        return false;
    const auto base = uint16_t(m_NumVertices);
    std::copy(polygon, polygon + count, m_Vertices + m_NumVertices);
    // A fan around the first vertex: 4 vertices at base 10 give (10,11,12) and (10,12,13), 6
    // indices.
    for (int32_t k = 1; k + 1 < count; ++k)
    {
        m_Indices[m_NumIndices++] = base;
        m_Indices[m_NumIndices++] = uint16_t(base + k);
        m_Indices[m_NumIndices++] = uint16_t(base + k + 1);
    }
    m_NumVertices += count;
    return true;
}

int32_t TWorldDecals::MakePiece(DecalManagerList& list, const void* placement, const DecalDesc& desc, float now)
{
    if (m_NumVertices == 0)
        return 0;
    if ((desc.Flags & DECAL_FLAG_SMALL) != 0 && (m_NumVertices > kSmallVertices || m_NumIndices > kSmallIndices))
        return 0;

    TWorldDecalManager* manager = nullptr;
    for (DecalManager* m = list.GetFirst(); m != nullptr; m = m->m_Next)
    {
        auto* own = static_cast<TWorldDecalManager*>(m);
        // The list may hold managers of other owners, so the id and the user are compared before
        // the fields that only this pool's managers have.
        if (m->m_OwnerWord == TWorldDecalManager::kUserId && m->m_User == this &&
            own->m_Texture == desc.DecalTexture && own->m_Placement == placement)
        {
            manager = own;
            break;
        }
    }
    if (manager == nullptr)
    {
        manager = TakeManager(now);
        if (manager == nullptr)
            return -1;
        manager->m_OwnerWord = TWorldDecalManager::kUserId;
        manager->m_OnDecalRemoved = &OnDecalRemoved;
        manager->m_OnFree = &OnManagerFreed;
        manager->m_User = this;
        manager->m_Texture = desc.DecalTexture;
        manager->m_Placement = placement;
        list.AddManager(manager);
    }

    DecalStd* piece = AllocDecal(now);
    if (piece == nullptr)
    {
        // A manager without pieces must not stay in the surface's list.
        if (manager->m_StartDecal == nullptr)
            manager->DeleteThis();
        return -1;
    }
    piece->NumVertices = m_NumVertices;
    piece->NumFaces = m_NumIndices / 3;
    piece->Flags = desc.Flags;
    piece->Lifetime = desc.Lifetime;
    piece->CreationTime = now;
    piece->Color = 0xFFFFFFFFu;
    // The order matters: the copy writes through pointers that EnsureGeometry has to provide, and
    // the piece joins the manager only once its buffers are filled. Each vertex takes five floats,
    // position then u and v.
    if (!piece->EnsureGeometry(piece->NumVertices, piece->NumFaces, m_Buffers.get()) ||
        ![&] {
            auto* out = static_cast<float*>(piece->VertexPtr);
            for (int32_t i = 0; i < m_NumVertices; ++i, out += 5)
            {
                const DecalClip::Vertex& v = m_Vertices[i];
                out[0] = v.x;
                out[1] = v.y;
                out[2] = v.z;
                out[3] = v.u;
                out[4] = v.v;
            }
            std::memcpy(piece->IndexPtr, m_Indices, size_t(m_NumIndices) * sizeof(uint16_t));
            return manager->AddDecal(piece);
        }())
    {
        OnDecalRemoved(piece, this);
        if (manager->m_StartDecal == nullptr)
            manager->DeleteThis();
        return 0;
    }
    return 1;
}

int32_t TWorldDecals::NumPiecesInUse() const
{
    int32_t n = 0;
    for (int32_t i = 0; i < kNumPieces; ++i)
        n += m_Pieces[i].InUse ? 1 : 0;
    return n;
}

int32_t TWorldDecals::NumManagersInUse() const
{
    int32_t n = 0;
    for (int32_t i = 0; i < kNumManagers; ++i)
        n += m_Managers[i].m_InUse ? 1 : 0;
    return n;
}

Texture* TWorldDecals::FindDecalTexture(const char* name) const
{
    // faststricmp is true on a match, unlike strcmp. Textures without a name are passed over.
    for (Texture* texture : m_DecalTextures)
        if (texture->GetName() != nullptr && faststricmp(texture->GetName(), name))
            return texture;
    return nullptr;
}

void TWorldDecals::AddDecalTexture(Texture* texture)
{
    // No reference is added here, while the destructor releases one per entry, so the caller hands
    // over a reference with each call.
    if (texture != nullptr)
        m_DecalTextures.push_back(texture);
}

} // namespace Vesk
