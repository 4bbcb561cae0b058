// Breaking glass: the shards of a pane, their flight and their drawing.
#include "TerrainWorld/TWorldGlass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Log.h"
#include "Core/Rand.h"
#include "EffectSystem/ParticleRender.h"
#include "MeshSystem/Material.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/VmfModelRef.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TWorldUtility.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Visibility/Camera.h"
#include "World/ITraceCollision.h"

namespace Vesk
{

namespace
{

// The shards' random numbers, 0..32767, from the engine's generator: a seeded break repeats.
int32_t Rand15()
{
    return Vesk::Rand();
}

// Both ends can occur: 0 gives 0.0 and 32767 gives 1.0.
float Rand01()
{
    return float(Rand15()) / 32767.0f;
}

Vector3 Lerp(const Vector3& a, const Vector3& b, float t)
{
    return a + (b - a) * t;
}

// A triangle cut into four at the random points P, Q, R of its edges AB, BC, CA.
void Split(const GlassTriangle& t, std::vector<GlassTriangle>& out)
{
    // Each cut lies between 0.2 and 0.8 of its edge, which keeps it off the corners, so a triangle
    // with area never yields a piece without any.
    const float m = Rand01() * 0.6f + 0.2f;
    const float n = Rand01() * 0.6f + 0.2f;
    const float k = Rand01() * 0.6f + 0.2f;
    const Vector3 P = Lerp(t.p[0], t.p[1], m);
    const Vector3 Q = Lerp(t.p[1], t.p[2], n);
    const Vector3 R = Lerp(t.p[2], t.p[0], k);
    // Texture coordinates are cut with the same shares as the positions, so the picture on the
    // pane does not shift when it breaks.
    float p[2], q[2], r[2];
    for (int c = 0; c < 2; ++c)
    {
        p[c] = t.uv[0][c] + (t.uv[1][c] - t.uv[0][c]) * m;
        q[c] = t.uv[1][c] + (t.uv[2][c] - t.uv[1][c]) * n;
        r[c] = t.uv[2][c] + (t.uv[0][c] - t.uv[2][c]) * k;
    }
    auto make = [&out](const Vector3& a, const float* ua, const Vector3& b, const float* ub, const Vector3& c,
                       const float* uc) {
        GlassTriangle g;
        g.p[0] = a;
        g.p[1] = b;
        g.p[2] = c;
        std::memcpy(g.uv[0], ua, sizeof(g.uv[0]));
        std::memcpy(g.uv[1], ub, sizeof(g.uv[1]));
        std::memcpy(g.uv[2], uc, sizeof(g.uv[2]));
        out.push_back(g);
    };
    // Three corner pieces and the middle one, R-P-Q. All four keep the winding of the source
    // triangle and together cover it exactly.
    make(t.p[0], t.uv[0], P, p, R, r);
    make(P, p, t.p[1], t.uv[1], Q, q);
    make(R, r, P, p, Q, q);
    make(R, r, Q, q, t.p[2], t.uv[2]);
}

// A speed of 5 to 26 with a random sign, so a sideways push is never near zero.
float SideSpeed()
{
    const float s = Rand01() * 21.0f + 5.0f;
    return (Rand15() % 2) == 0 ? -s : s;
}

} // namespace

// Cuts the triangles, gives each shard its random motion and resets life and colour. The old
// shards are cleared before the checks, so a refused call leaves an emitter with nothing to move
// or draw.
bool GlassParticleEmitter::CreateFromTriangles(const GlassTriangle* triangles, int32_t count,
                                               const Matrix4& transform, Texture* texture, ITraceCollision* trace,
                                               int32_t levels, uint32_t colour)
{
    m_Transform = transform;
    m_Shards.clear();
    TWORLD_REPORT_UNLESS(texture != nullptr, "texture");
    TWORLD_REPORT_UNLESS(texture == nullptr || texture->GetTextureType() == TEXTURE_2D,
                         "texture->GetTextureType()==TEXTURE_2D");
    if (texture == nullptr || texture->GetTextureType() != TEXTURE_2D || triangles == nullptr || count <= 0 ||
        levels < 0)
        return false;

    std::vector<GlassTriangle> source(triangles, triangles + count);
    std::vector<GlassTriangle> split;
    // Each level multiplies the count by four: 2 triangles at 3 levels become 128 shards, or 384
    // vertices. Level 0 uses the triangles uncut. The swap makes each level's result the source of
    // the next.
    for (int32_t level = 0; level < levels; ++level)
    {
        split.clear();
        split.reserve(source.size() * 4);
        for (const GlassTriangle& t : source)
            Split(t, split);
        source.swap(split);
    }

    Vector3 up = transform.GetColumn(1);
    // Brought to unit length so that the upward push of 60 does not grow with the transform's
    // scale. A column of almost no length is left as it is, which avoids dividing by zero.
    const float upLength = up.GetLength();
    if (upLength > 0.000001f)
        up = up * (1.0f / upLength);
    m_Shards.resize(source.size());
    for (size_t i = 0; i < source.size(); ++i)
    {
        Shard& s = m_Shards[i];
        for (int c = 0; c < 3; ++c)
        {
            // A corner is five floats: x, y, z, then the two texture coordinates. Update changes
            // the first three and leaves the last two alone.
            s.corners[c][0] = source[i].p[c].x;
            s.corners[c][1] = source[i].p[c].y;
            s.corners[c][2] = source[i].p[c].z;
            s.corners[c][3] = source[i].uv[c][0];
            s.corners[c][4] = source[i].uv[c][1];
        }
        // Between 40 and 90, with a starting speed of half that, 20 to 45, so shards separate from
        // the first update on.
        s.fallAcceleration = Rand01() * 50.0f + 40.0f;
        s.fallSpeed = s.fallAcceleration * 0.5f;
        s.spinAngle = 0.0f;
        // Drawn in two statements because C++ does not fix the order of calls within one
        // expression, and a seeded break must repeat. The difference gives a spin between -pi and
        // pi radians per unit of time, with slow spins the most frequent.
        const int32_t spinA = Rand15();
        const int32_t spinB = Rand15();
        s.spinSpeed = float(spinA - spinB) / 32767.0f * 3.1415927f;
        const float s1 = SideSpeed();
        const float s2 = SideSpeed();
        s.burstVelocity = transform.GetColumn(0) * s2 + transform.GetColumn(2) * s1 + up * 60.0f;
        s.burstFactor = 1.0f;
    }

    if (m_OwnMaterial.GetNumFrames() == 0)
        m_OwnMaterial.CreateDefaultFrame();
    m_OwnMaterial.SetTexture(texture);
    // Points into this same object, so the pointer holds only while the emitter stays at its
    // address.
    m_Material = &m_OwnMaterial;
    m_FallDirection = Vector3(0.0f, -1.0f, 0.0f);
    m_Trace = trace;
    m_Life = 1.0f;
    m_RotationStart = 0;
    // The top byte is the opacity at full life and the rest the colour: 0x80FFCC00 splits into 128
    // and 0xFFCC00. WriteVertices joins them again with the faded alpha.
    m_MaxAlpha = colour >> 24;
    m_Colour = colour & 0xFFFFFFu;
    m_ParticlesCount = int32_t(m_Shards.size());
    return !m_Shards.empty();
}

// Appends to out without clearing it, and on failure may leave the triangles gathered so far, so
// the caller has to drop them when it gets false. The mesh must have kept its positions, texture
// coordinates and faces in memory.
bool GlassParticleEmitter::GatherTriangles(const Mesh& mesh, std::vector<GlassTriangle>& out)
{
    const Vector3* positions = mesh.GetKeptPositions();
    const float* uvs = mesh.GetKeptTexCoords();
    const uint16_t* faces = mesh.GetFaces();
    if (positions == nullptr || uvs == nullptr || faces == nullptr)
    {
        LogWarning("WARNING: Glass: mesh <%s> keeps no triangles to break", mesh.GetName());
        return false;
    }
    const int64_t numVertices = mesh.GetNumVertices();
    for (int32_t g = 0; g < mesh.GetNumMeshGroups(); ++g)
    {
        const Mesh::Group* group = mesh.GetGroup(g);
        for (int32_t f = 0; f < group->NumFaces; ++f)
        {
            GlassTriangle t;
            for (int c = 0; c < 3; ++c)
            {
                // Faces count from the group's first face and indices from its first vertex. With
                // first face 10, f = 2 and c = 1 the index is read at 37; a 5 there with first
                // vertex 100 means vertex 105.
                const int64_t face = int64_t(group->m_FirstFace) + f;
                if (face < 0 || face >= mesh.GetNumFaces())
                {
                    LogWarning("WARNING: Glass: mesh <%s> group %d names face %lld of %d", mesh.GetName(), int(g),
                               static_cast<long long>(face), int(mesh.GetNumFaces()));
                    return false;
                }
                // The index and its group's first vertex are added in full, then checked.
                const int64_t v = int64_t(faces[face * 3 + c]) + group->m_FirstVertex;
                if (v < 0 || v >= numVertices)
                {
                    LogWarning("WARNING: Glass: mesh <%s> names vertex %lld of %lld", mesh.GetName(),
                               static_cast<long long>(v), static_cast<long long>(numVertices));
                    return false;
                }
                t.p[c] = positions[v];
                t.uv[c][0] = uvs[v * 2];
                t.uv[c][1] = uvs[v * 2 + 1];
            }
            out.push_back(t);
        }
    }
    return true;
}

void GlassParticleEmitter::Update(const Matrix4* world, float time, float dt)
{
    (void)world;
    (void)time;
    // Life runs from 1 to 0 in 5 units of time.
    m_Life -= 0.2f * dt;
    // The test for no shards also protects the remainder by count at the end.
    if (m_Life < 0.0f || m_Shards.empty())
        return;
    int32_t traces = 0;
    int32_t turns = 0;
    const int32_t count = int32_t(m_Shards.size());
    for (int32_t i = 0; i < count; ++i)
    {
        Shard& s = m_Shards[size_t(i)];
        // Falling speeds up to a limit of 80: from 20 with acceleration 40 it takes 1.5 units of
        // time. The burst fades in half a unit, after which the shard only falls.
        s.fallSpeed = std::min(s.fallSpeed + s.fallAcceleration * dt, 80.0f);
        s.burstFactor = std::max(s.burstFactor - 2.0f * dt, 0.0f);
        Vector3 move = (m_FallDirection * s.fallSpeed + s.burstVelocity * s.burstFactor) * dt;
        const Vector3 centre((s.corners[0][0] + s.corners[1][0] + s.corners[2][0]) / 3.0f,
                             (s.corners[0][1] + s.corners[1][1] + s.corners[2][1]) / 3.0f,
                             (s.corners[0][2] + s.corners[1][2] + s.corners[2][2]) / 3.0f);
        // Rays are limited per update. A shard at rest has both values at zero and uses none, so
        // the budget passes on to shards later in the list; those beyond it move this time without
        // a collision test.
        if (traces < MAX_TRACES_PER_UPDATE && (s.burstFactor > 0.0f || s.fallAcceleration > 0.0f))
        {
            const float length = move.GetLength();
            Vector3 direction = length > 0.000001f ? move * (1.0f / length) : move;
            // Corners and move are in the pane's own space, while the trace works in the world, so
            // both the start point and the direction go through m_Transform.
            direction = m_Transform.TransformVector(direction);
            if (m_Trace != nullptr &&
                m_Trace->TraceRayFiltered(m_Transform.TransformPoint(centre), direction, length, 1, 0, nullptr,
                                          nullptr, nullptr, nullptr))
            {
                // A hit cancels this step and zeroes everything that could move the shard again.
                // Zero fallAcceleration also marks it as landed for the tracing and turning tests.
                move = Vector3(0.0f, 0.0f, 0.0f);
                s.burstFactor = s.fallAcceleration = s.fallSpeed = 0.0f;
            }
            ++traces;
        }
        // Turning is limited per update as well, to a window that begins at m_RotationStart;
        // landed shards neither turn nor use up the limit.
        if (i >= m_RotationStart && turns < MAX_TURNS_PER_UPDATE && s.fallAcceleration > 0.0f)
        {
            s.spinAngle += s.spinSpeed * dt;
            // Turned by the whole angle about the local x axis, not by its increment.
            const float c = std::cos(s.spinAngle), sn = std::sin(s.spinAngle);
            for (auto& corner : s.corners)
            {
                // Both offsets are read before either coordinate is written, since each new value
                // needs both old ones. The centre was taken before the move, so the turn leaves it
                // in place.
                const float y = corner[1] - centre.y, z = corner[2] - centre.z;
                corner[1] = centre.y + y * c - z * sn;
                corner[2] = centre.z + y * sn + z * c;
            }
            ++turns;
        }
        for (auto& corner : s.corners)
        {
            corner[0] += move.x;
            corner[1] += move.y;
            corner[2] += move.z;
        }
    }
    // Moves the window on so that other shards get their turn. With 100 shards and a limit of 30
    // it would start at 0, 30, 60, 90, then 20.
    m_RotationStart = (m_RotationStart + MAX_TURNS_PER_UPDATE) % count;
}

// Writes whole shards only and returns the number of vertices, always a multiple of three: a
// capacity of 7 takes two shards and returns 6. A zero or negative capacity writes nothing.
int32_t GlassParticleEmitter::WriteVertices(Vertex* out, int32_t capacity) const
{
    if (m_Life < 0.0f)
        return 0;
    // Opacity follows life: at life 0.5 a full alpha of 255 becomes 127.
    const uint32_t alpha = uint32_t(int32_t(m_Life * float(m_MaxAlpha))) & 0xFF;
    const uint32_t colour = (alpha << 24) | m_Colour;
    if (uint64_t(m_Shards.size()) * 3 > uint64_t(std::max(capacity, 0)))
        LogWarning("WARNING: Glass: %d shards, the render buffer holds %d; the rest are not drawn",
                   int(m_Shards.size()), int(std::max(capacity, 0) / 3));
    int32_t n = 0;
    for (const Shard& s : m_Shards)
    {
        if (n + 3 > capacity)
            break;
        for (const auto& corner : s.corners)
            out[n++] = Vertex{corner[0], corner[1], corner[2], colour, corner[3], corner[4]};
    }
    return n;
}

GlassParticleEmitter::~GlassParticleEmitter()
{
    if (m_Buffer != nullptr)
        m_Buffer->Release();
    m_Buffer = nullptr;
}

// Rewrites all vertices on each draw, since the shards move on the CPU, and then draws them
// through the fixed-function pipeline with m_Transform as the world matrix.
void GlassParticleEmitter::RenderCustom(RenderServer* rs, Camera* camera, RenderableBuffer* buffer)
{
    (void)buffer; // the particle renderer's buffer is of its own format: the shards keep theirs
    if (rs == nullptr || camera == nullptr || m_Life < 0.0f || m_Shards.empty())
        return;
    // Multiplied in 64 bits and capped before it is narrowed, so a large shard count cannot
    // overflow the vertex count.
    const int32_t room = int32_t(std::min<uint64_t>(uint64_t(m_Shards.size()) * 3, MAX_DRAWN_VERTICES));
    if (m_Buffer == nullptr)
    {
        // Made at the first draw and kept until the destructor releases it. After a failure each
        // later draw tries again, but the warning is logged once.
        m_Buffer = rs->NewRenderBuffer(0, VERTEX_FORMAT, uint32_t(room), 0);
        if (m_Buffer == nullptr)
        {
            if (!m_BufferWarned)
                LogWarning("WARNING: Glass: no vertex buffer for %d shards; they are not drawn", int(m_Shards.size()));
            m_BufferWarned = true;
            return;
        }
    }
    auto* vertices = static_cast<Vertex*>(m_Buffer->LockVertices(room));
    if (vertices == nullptr)
        return;
    const int32_t written = WriteVertices(vertices, room);
    // Unlocked before the test for an empty result, so no path returns with the buffer still
    // locked.
    m_Buffer->UnlockVertices();
    if (written == 0)
        return;

    // A changed camera recomputes its matrices here, before they are read below.
    if (camera->m_ViewDirty || camera->m_ProjectionDirty)
        camera->Update();
    IDirect3DDevice9* device = rs->GetDevice();
    rs->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(&camera->GetView()));
    rs->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&camera->GetProjection()));
    rs->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(&m_Transform));
    // With no shaders bound, Direct3D 9 uses the transforms, the texture stages and the vertex
    // colour. Lighting is off so that the diffuse colour comes from the vertices, which carry the
    // fading alpha.
    rs->SetVertexShader(nullptr);
    rs->SetPixelShader(nullptr);
    rs->SetLighting(false);
    Texture* texture = m_OwnMaterial.GetTexture();
    rs->SetTexture(0, texture != nullptr ? texture->GetTexture() : nullptr);
    TWorldUtility::SetTextureTimesDiffuseStages(device);
    // The shards fade: blended over the scene, without writing depth.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    rs->SetZWrite(false);
    // Shards tumble and show both faces, so neither side may be culled.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_Buffer->SetPrimitive(D3DPT_TRIANGLELIST, uint32_t(written / 3));
    m_Buffer->Render();
    // Culling, depth writing and blending are set to fixed values for whatever draws next, not to
    // those found on entry.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    rs->SetZWrite(true);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    ++m_Draws;
}

GlassEffect::GlassEffect()
{
    m_Flags = 0;
}

bool GlassEffect::Create(const GlassTriangle* triangles, int32_t count, const Matrix4& transform, Texture* texture,
                         TerrainWorld* world, int32_t levels, uint32_t colour)
{
    m_OwnTransform = transform;
    m_World = world;
    // Without a world there is no trace, and the shards then fall without hitting anything.
    ITraceCollision* trace = world != nullptr ? world->GetTraceContext(0) : nullptr;
    return m_Emitter.CreateFromTriangles(triangles, count, transform, texture, trace, levels, colour);
}

void GlassEffect::Update(float time)
{
    // Simulate uses this step, so Update has to come first in each frame. The first call gives 0
    // instead of the whole clock: times 12.0 and 12.5 give steps 0 and 0.5.
    m_TimeStep = m_LastUpdate > 0.0f ? time - m_LastUpdate : 0.0f;
    m_LastUpdate = time;
}

void GlassEffect::Simulate(float time)
{
    (void)time;
    m_Emitter.Update(&m_OwnTransform, 0.0f, m_TimeStep);
    // Tested after the emitter has aged, so the flag is set in the same step in which life runs
    // out.
    if (m_Emitter.GetLife() < 0.001f)
        m_Flags |= EFFECT_FLAG_FINISHED;
}

void GlassEffect::Restart()
{
    // A pane breaks once: a glass effect cannot be restarted.
    LogPrintf("Assertion failed! (0) -> a glass effect cannot be restarted");
}

void GlassEffect::Render(ParticleRender* renderer)
{
    if (renderer != nullptr)
        renderer->AddEmitter(&m_Emitter, false);
}

void GlassEffect::SetTransform(const Matrix4* transform)
{
    if (transform != nullptr)
        m_OwnTransform = *transform;
}

} // namespace Vesk

namespace Vesk
{

// Finds a texture for the mesh, gathers its triangles and hands them to a new GlassEffect. Returns
// null if any of these steps fails, and nothing is added to the world then.
IEffect* TerrainWorld::CreateGlassEffect(VmfModelContext& model, int32_t meshIndex, int32_t levels, uint32_t colour,
                                         uint32_t mode)
{
    TWORLD_REPORT_UNLESS(levels < 8, "ExParams[2]<8");
    VmfModelRef* ref = model.GetModel();
    // The limit bounds the shard count: 7 levels already make 16384 shards from each triangle.
    if (ref == nullptr || levels < 0 || levels >= 8 || meshIndex < 0 || meshIndex >= ref->GetNumMeshes())
        return nullptr;
    const Mesh* mesh = ref->GetMesh(0, meshIndex);
    const Skin* skin = ref->GetSkin(model.m_Skin >= 0 ? model.m_Skin : 0);
    // The material of group 0 supplies the texture for the shards of all groups, as the emitter
    // draws with one texture.
    const Mesh::Group* group = mesh->GetGroup(0);
    const Material* material = skin != nullptr && group != nullptr ? skin->GetMaterial(group->m_MaterialID) : nullptr;
    Texture* texture = nullptr;
    // Takes the first texture slot that is filled; the 2D test below applies to that one alone.
    for (int32_t i = 0; material != nullptr && texture == nullptr && i < Material::MAX_NUM_TEXTURES; ++i)
        texture = material->GetTexture(i);
    // The shards are cut from the mesh's own 2D texture: a model whose data gives none breaks without them.
    if (texture == nullptr || texture->GetTextureType() != TEXTURE_2D)
    {
        LogWarning("WARNING: Glass: model <%s> mesh %d has no 2D texture to break into shards",
                   ref->GetName(), int(meshIndex));
        return nullptr;
    }
    std::vector<GlassTriangle> triangles;
    if (!GlassParticleEmitter::GatherTriangles(*mesh, triangles) || triangles.empty())
        return nullptr;
    // Opacity comes from the material and the caller's top byte is dropped: colour 0x11223344 with
    // material alpha 0x80 gives 0x80223344.
    const uint32_t alpha = material != nullptr ? material->GetColorAlpha() & 0xFF000000u : 0xFF000000u;
    auto* effect = new GlassEffect();
    if (!effect->Create(triangles.data(), int32_t(triangles.size()), model.GetWorldMatrix(meshIndex), texture, this,
                        levels, (colour & 0xFFFFFFu) | alpha))
    {
        // The effect has not been added yet, so it is still this function's to delete.
        delete effect;
        return nullptr;
    }
    AddEffect(effect, mode);
    return effect;
}

} // namespace Vesk
