// The spring cloth's set-up: construction with its coefficient defaults, the springs built by
// Create or read from the 'CLTS' chunk after the cloth's 'CLTH' chunk, the coefficient changes,
// pushes and the kinetic energy; the work slots' shared buffers.
#include <cmath>
#include <cstring>

#include "Core/AssertText.h"
#include "Core/CriticalSection.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "TerrainWorld/NodeClothControllerInternal.h"
#include "TerrainWorld/NodeSpringClothController.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "resvault/resvault.h"

namespace Vesk
{

namespace
{

using Connection = NodeSpringClothController::Connection;
using SlotBuffers = NodeSpringClothController::SlotBuffers;
// One buffer more than the states: the last one holds Previous, both in the shared slots and in a
// cloth's own block.
constexpr uint32_t kBuffersPerSlot = NodeSpringClothController::NUM_STATE_BUFFERS + 1;
constexpr uint32_t kSlotStates = NodeSpringClothController::VERTEX_DATA_BUFFER_SIZE;

uint32_t ReadU32(const uint8_t* p)
{
    // Least significant byte first, whatever the machine's own order: 1, 2, 0, 0 reads as 513.
    // Each byte is widened before its shift, as a top byte of 128 or more would not fit a signed
    // int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t ReadU16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
float ReadF32(const uint8_t* p)
{
    const uint32_t u = ReadU32(p);
    float f;
    // Copies the bits instead of casting the pointer, which would break the aliasing rules.
    std::memcpy(&f, &u, 4);
    return f;
}

// The work slots' particle state buffers, there from program start to exit.
struct InitVB
{
    // Points each slot at its own part of Storage; nothing is allocated, so the pointers hold as
    // long as this object does.
    InitVB()
    {
        for (uint32_t s = 0; s < NodeClothController::NUM_THREAD_SLOTS; ++s)
        {
            for (uint32_t b = 0; b < NodeSpringClothController::NUM_STATE_BUFFERS; ++b)
                Slots[s].State[b] = Storage[s][b];
            Slots[s].Previous = Storage[s][NodeSpringClothController::NUM_STATE_BUFFERS];
            Slots[s].Capacity = kSlotStates;
        }
    }
    ~InitVB()
    {
        for (SlotBuffers& s : Slots)
            s = SlotBuffers{};
    }

    SlotBuffers Slots[NodeClothController::NUM_THREAD_SLOTS];
    alignas(16) NodeClothController::VertexData Storage[NodeClothController::NUM_THREAD_SLOTS][kBuffersPerSlot]
                                                       [kSlotStates];
};
InitVB g_InitVB;

} // namespace

const SlotBuffers& NodeSpringClothController::GetSlotBuffers(uint32_t slot)
{
    // A slot number out of range gets slot 0, so the lookup stays within the array. Cloths that
    // are given the same slot get the same memory, so its contents belong to a cloth only while it
    // has the slot.
    return g_InitVB.Slots[slot < NUM_THREAD_SLOTS ? slot : 0];
}

// Chooses between the shared slot and the cloth's own block, which PrepareWorkBuffers sets up. The
// own block is one allocation cut into equal runs of m_OwnCapacity: for 3000 particles State[1]
// starts at element 3000 and Previous after the last state.
SlotBuffers NodeSpringClothController::GetWorkBuffers() const
{
    if (m_OwnBuffers == nullptr)
        return GetSlotBuffers(m_ThreadSlot);
    SlotBuffers own{};
    for (uint32_t b = 0; b < NUM_STATE_BUFFERS; ++b)
        own.State[b] = m_OwnBuffers + size_t(b) * m_OwnCapacity;
    own.Previous = m_OwnBuffers + size_t(NUM_STATE_BUFFERS) * m_OwnCapacity;
    own.Capacity = m_OwnCapacity;
    return own;
}

NodeSpringClothController::NodeSpringClothController()
{
    float coeff[ClothMaterial::MAX_COEFF];
    GetSpringClothDefaultCoefficients(coeff);
    for (uint32_t i = 0; i < ClothMaterial::MAX_COEFF; ++i)
        if (i != ClothMaterial::COEFF_AREA_DENSITY)
            m_Material.Coeff[i] = coeff[i];
    m_MaxAcceleration = 1000000.0f;
}

NodeSpringClothController::~NodeSpringClothController()
{
    FreeConnections();
    ClothFree(m_OwnBuffers);
    m_OwnBuffers = nullptr;
}

void NodeSpringClothController::FreeConnections()
{
    ClothFree(m_Connections);
    m_Connections = nullptr;
    m_NumConnections = 0;
}

// Copies the springs into a new block before the old one is freed, so a failed allocation leaves
// the cloth with the springs it had. A count of 0 is valid and just clears them.
bool NodeSpringClothController::SetConnections(const Connection* connections, uint32_t count)
{
    Connection* block = nullptr;
    if (count > 0)
    {
        block = static_cast<Connection*>(ClothAlloc(uint64_t(count) * sizeof(Connection)));
        if (block == nullptr)
        {
            LogWarning("WARNING: Cloth: no room for %u springs", count);
            return false;
        }
        std::memcpy(static_cast<void*>(block), connections, sizeof(Connection) * count);
    }
    FreeConnections();
    m_Connections = block;
    m_NumConnections = count;
    return true;
}

// Has to run after the vertex count changes. Meshes below VERTEX_DATA_BUFFER_SIZE use the slot
// buffers and give up any block of their own; from exactly that size on, the cloth has its own,
// which is kept while it is large enough.
bool NodeSpringClothController::PrepareWorkBuffers()
{
    if (m_NumVertexes < VERTEX_DATA_BUFFER_SIZE)
    {
        ClothFree(m_OwnBuffers);
        m_OwnBuffers = nullptr;
        m_OwnCapacity = 0;
        return true;
    }
    if (m_OwnBuffers != nullptr && m_OwnCapacity >= m_NumVertexes)
        return true;
    // The old block goes first, so the two never take up memory together. Its contents are not
    // carried over, and after a failure the pointer is null and the capacity 0.
    ClothFree(m_OwnBuffers);
    m_OwnCapacity = 0;
    m_OwnBuffers = static_cast<VertexData*>(
        ClothAlloc(uint64_t(kBuffersPerSlot) * m_NumVertexes * sizeof(VertexData)));
    if (m_OwnBuffers == nullptr)
    {
        LogWarning("WARNING: Cloth: no room for the step buffers of %u particles", m_NumVertexes);
        return false;
    }
    m_OwnCapacity = m_NumVertexes;
    return true;
}

void NodeSpringClothController::ApplyCoefficients(Connection& c) const
{
    // An index past the mesh counts as mass 0. The two masses go into the damping alone; stiffness
    // and compression use the mass of the whole cloth.
    const float m1 = c.Index1 < m_NumVertexes ? m_Configs[c.Index1].Mass : 0.0f;
    const float m2 = c.Index2 < m_NumVertexes ? m_Configs[c.Index2].Mass : 0.0f;
    ApplyClothSpringCoefficients(c, m_Material.Coeff, GetMass(), m_Gravity.GetLength(), m1, m2);
}

bool NodeSpringClothController::Create(float mass, const void* vertices, uint32_t numVertexes,
                                       const uint16_t* indices, uint32_t numIndices)
{
    // The base class goes first, since the springs are built from the vertices, masses and vertex
    // count it leaves behind.
    if (!NodeClothController::Create(mass, vertices, numVertexes, indices, numIndices))
        return false;
    ClothSpringInput in;
    in.Vertices = m_RenderVertexes;
    in.NumVertices = m_NumVertexes;
    in.Indices = indices;
    in.NumIndices = numIndices;
    std::vector<Connection> built;
    // The old springs belong to the previous mesh, so they go before the build: if a later step
    // fails, the cloth has none rather than some that do not match.
    FreeConnections();
    if (!BuildClothConnections(in, built))
        return false;
    for (Connection& c : built)
        ApplyCoefficients(c);
    if (!SetConnections(built.data(), uint32_t(built.size())))
        return false;
    return PrepareWorkBuffers();
}

bool NodeSpringClothController::ReadConnections(const uint8_t* payload, uint32_t size)
{
    VESK_ASSERT_TEXT(payload != nullptr, "buffer != NULL");
    if (payload == nullptr || size < CONNECTION_COUNT_OFFSET + 4)
    {
        LogWarning("WARNING: Cloth: a 'CLTS' chunk of %u bytes has no spring count", size);
        return false;
    }
    const uint32_t count = ReadU32(payload + CONNECTION_COUNT_OFFSET);
    // Summed in 64 bits, so a huge count cannot wrap round to a small need. The check also comes
    // before the vector is sized, which keeps the allocation in proportion to the chunk.
    const uint64_t need = uint64_t(CONNECTION_COUNT_OFFSET) + 4 + uint64_t(count) * CONNECTION_RECORD_SIZE;
    if (need > size)
    {
        LogWarning("WARNING: Cloth: a 'CLTS' chunk of %u bytes cannot hold its %u springs", size, count);
        return false;
    }
    // Filled aside from m_Connections, so a bad record halfway through leaves the cloth's present
    // springs alone.
    std::vector<Connection> read(count);
    const uint8_t* r = payload + CONNECTION_COUNT_OFFSET + 4;
    for (uint32_t i = 0; i < count; ++i, r += CONNECTION_RECORD_SIZE)
    {
        Connection& c = read[i];
        c.Index1 = ReadU16(r);
        c.Index2 = ReadU16(r + 2);
        if (c.Index1 >= m_NumVertexes || c.Index2 >= m_NumVertexes || c.Index1 == c.Index2)
        {
            LogWarning("WARNING: Cloth: the spring %u joins the vertices %u and %u of %u", i, c.Index1, c.Index2,
                       m_NumVertexes);
            return false;
        }
        // The constants are taken as stored, not worked out from the material. They hold until a
        // change to a spring coefficient makes ApplyCoefficients overwrite them.
        c.Stiffness = ReadF32(r + 4);
        c.Compression = ReadF32(r + 8);
        c.InitialLength = ReadF32(r + 12);
        c.BendFactor = ReadF32(r + 16);
        c.AxisAlignment = ReadF32(r + 20);
        c.Damping = ReadF32(r + 24);
        // The inverse is not in the record. A length of 0.5 gives 2; a length of almost zero gets
        // the fixed maximum instead of a division.
        c.InvInitialLength = c.InitialLength > 1e-6f ? 1.0f / c.InitialLength : MAX_INV_INITIAL_LENGTH;
    }
    return SetConnections(read.data(), count);
}

// A refused 'CLTS' chunk after a new mesh keeps the springs only while they still fit it.
void NodeSpringClothController::DropSpringsPastMesh()
{
    // One spring past the mesh drops them all. When a mesh of 100 vertices gives way to one of 80,
    // a single spring on vertex 85 is enough.
    for (uint32_t i = 0; i < m_NumConnections; ++i)
        if (m_Connections[i].Index1 >= m_NumVertexes || m_Connections[i].Index2 >= m_NumVertexes)
        {
            LogWarning("WARNING: Cloth: the springs no longer fit the %u vertices and are dropped", m_NumVertexes);
            FreeConnections();
            return;
        }
}

bool NodeSpringClothController::LoadFromBuffer(const uint8_t** buffer, size_t available)
{
    VESK_ASSERT_TEXT(buffer != nullptr && *buffer != nullptr, "buffer != NULL && *buffer != NULL");
    if (buffer == nullptr || *buffer == nullptr)
        return false;
    const uint8_t* start = *buffer;
    if (!NodeClothController::LoadFromBuffer(buffer, available))
        return false;
    // The base class has moved *buffer past its own chunk, so what is left is counted from the
    // saved start.
    const size_t left = available - size_t(*buffer - start);
    bool ok = false;
    if (left < 8 || ReadU32(*buffer) != CLTS_TAG)
        LogWarning("WARNING: Cloth: no 'CLTS' chunk follows the cloth's 'CLTH' chunk");
    else if (uint64_t(ReadU32(*buffer + 4)) + 8 > left)
        LogWarning("WARNING: Cloth: a 'CLTS' chunk of %u bytes runs past the %zu bytes it is read from",
                   ReadU32(*buffer + 4), left - 8);
    else
    {
        const uint32_t size = ReadU32(*buffer + 4);
        const uint8_t* payload = *buffer + 8;
        *buffer += 8ull + size;
        // The cursor has already moved past the chunk, so the caller can read on behind it even
        // when the springs are refused.
        ok = ReadConnections(payload, size);
    }
    if (!ok)
    {
        DropSpringsPastMesh();
        return false;
    }
    return PrepareWorkBuffers();
}

bool NodeSpringClothController::LoadFromStream(IFileStream* stream)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream != NULL");
    if (stream == nullptr || !NodeClothController::LoadFromStream(stream))
        return false;
    bool ok = false;
    const uint32_t at = stream->Tell(), total = stream->GetSize();
    // The order matters: at > total is ruled out before the unsigned subtraction, and the tag is
    // read only when 8 bytes remain. Reading it moves the stream on to the size.
    if (at > total || total - at < 8 || stream->GetDword() != CLTS_TAG)
        LogWarning("WARNING: Cloth: no 'CLTS' chunk follows the cloth's 'CLTH' chunk");
    else
    {
        const uint32_t size = stream->GetDword();
        const uint32_t here = stream->Tell();
        if (here > total || size > total - here)
            LogWarning("WARNING: Cloth: a 'CLTS' chunk of %u bytes runs past the end of its file", size);
        else if (void* block = LoadBuffer::Alloc(size > 0 ? size : 1))
        {
            // An empty chunk skips the read but still goes to ReadConnections, which warns of the
            // missing count. That is why at least one byte is allocated above.
            ok = (size == 0 || stream->Read(block, size) == 1) &&
                 ReadConnections(static_cast<const uint8_t*>(block), size);
            LoadBuffer::Free(block);
        }
    }
    if (!ok)
    {
        DropSpringsPastMesh();
        return false;
    }
    return PrepareWorkBuffers();
}

void NodeSpringClothController::OnCoefficientsChanged(uint32_t mask)
{
    // The base class handles its part first. The springs are then worked out afresh from their
    // unchanged lengths, alignment and bend factor, so repeated changes do not build up.
    NodeClothController::OnCoefficientsChanged(mask);
    if ((mask & SPRING_COEFF_MASK) != 0)
        for (uint32_t i = 0; i < m_NumConnections; ++i)
            ApplyCoefficients(m_Connections[i]);
    if ((mask & WIND_COEFF_MASK) != 0)
        for (uint32_t i = 0; i < m_NumVertexes; ++i)
            m_Configs[i].MaterialCoeff11 = m_Material.Coeff[COEFF_WIND_FACTOR];
}

float NodeSpringClothController::GetKineticEnergy() const
{
    float e = 0.0f;
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        const VertexData& d = m_VertexesData[i];
        const float v2 = d.Velocity[0] * d.Velocity[0] + d.Velocity[1] * d.Velocity[1] + d.Velocity[2] * d.Velocity[2];
        // Half the mass times the squared speed, summed over the particles: mass 2 at velocity (3,
        // 0, 0) adds 0.5 * 2 * 9 = 9.
        e += 0.5f * d.pConfig->Mass * v2;
    }
    return e;
}

void NodeSpringClothController::Push(const Vector3& direction, const Vector3& point, float strength)
{
    // The step writes the positions and velocities on the physics thread: the search and the push
    // wait for a finished step.
    ScopedSpinLock lock(&m_StepLock);
    // A negative index means no vertex was found, and the push then does nothing. Otherwise a
    // single particle gets a new velocity that replaces the old one; its neighbours are not
    // touched here.
    const int32_t i = FindNearestVertex(point, 0.0f);
    if (i < 0)
        return;
    VertexData& d = m_VertexesData[i];
    const float scale = strength > 0.0f ? strength / d.pConfig->InvMass : 1.0f;
    ClothStore(d.Velocity, m_InverseTransform.TransformVector(direction) * scale);
}

} // namespace Vesk
