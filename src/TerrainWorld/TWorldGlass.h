// Breaking glass: a pane of a world model cut into triangles, each split into four at random
// points of its edges as many times as asked, and every piece thrown as a shard: a short burst
// outwards and upwards, gravity, tumbling about the mesh's local x axis, stopping where a ray
// test hits the world, and fading out over five seconds. The emitter draws the shards itself as
// one triangle list.
#pragma once

#include <cstdint>
#include <vector>

#include "EffectSystem/IEffect.h"
#include "EffectSystem/IParticleEmitter.h"
#include "EffectSystem/ParticleMaterial.h"
#include "EffectSystem/ParticleRender.h"
#include "Math/Vector4.h"

namespace Vesk
{

class ITraceCollision;
class Mesh;
class RenderableBuffer;
class RenderServer;
class Texture;
class TerrainWorld;

// One corner-ordered triangle of the pane, positions and texture coordinates.
struct GlassTriangle
{
    Vector3 p[3];
    float uv[3][2];
};

class GlassParticleEmitter : public IParticleEmitter
{
public:
    struct Shard
    {
        float corners[3][5]; // x, y, z, u, v
        float fallAcceleration;
        float fallSpeed;
        float spinAngle;
        float spinSpeed;
        Vector3 burstVelocity;
        float burstFactor;
    };
    // The vertex written for drawing: position, colour (ARGB), texture coordinate.
    struct Vertex
    {
        float x, y, z;
        uint32_t color;
        float u, v;
    };
    static_assert(sizeof(Vertex) == 24, "a shard vertex is 24 bytes");
    static constexpr int32_t MAX_TRACES_PER_UPDATE = 8;
    static constexpr int32_t MAX_TURNS_PER_UPDATE = 32;
    // The shards' vertex format (position, colour, texture coordinate) and the most vertices a
    // pane draws (the particle renderer's room): shards beyond it are left out with a warning.
    static constexpr uint32_t VERTEX_FORMAT = 2;
    static constexpr uint32_t MAX_DRAWN_VERTICES = ParticleRender::kMaxVertices;

    GlassParticleEmitter() = default;
    ~GlassParticleEmitter() override;
    GlassParticleEmitter(const GlassParticleEmitter&) = delete;
    GlassParticleEmitter& operator=(const GlassParticleEmitter&) = delete;

    // The shards of the triangles, each split levels times. Without triangles nothing is made
    // (false). colour: alpha in the top byte, RGB below.
    bool CreateFromTriangles(const GlassTriangle* triangles, int32_t count, const Matrix4& transform,
                             Texture* texture, ITraceCollision* trace, int32_t levels, uint32_t colour);
    // The triangles of a mesh's groups (its kept positions and texture coordinates), each
    // index plus its group's first vertex checked against the mesh: false, with a warning, for
    // a mesh without them or with an index outside it.
    static bool GatherTriangles(const Mesh& mesh, std::vector<GlassTriangle>& out);

    // Moves the shards by dt seconds; the matrix and time are not read (the shards keep the
    // matrix they were made with).
    void Update(const Matrix4* world, float time, float dt) override;
    void SetNumParticles(int32_t) override {}
    void Reset() override {}
    void DeleteThis() override {}
    bool HasCustomRender() const override { return true; }
    // One triangle list of the shards from a buffer of their own format (made on the first
    // draw), in the emitter's space, culling off, blended by their fading alpha.
    void RenderCustom(RenderServer* rs, Camera* camera, RenderableBuffer* buffer) override;
    int32_t GetNumDraws() const { return m_Draws; }
    // Three vertices per shard into out, faded by the life; shards beyond the capacity (the
    // render buffer's room) are left out with a warning. The count written; none once the
    // life is spent.
    int32_t WriteVertices(Vertex* out, int32_t capacity) const;

    float GetLife() const { return m_Life; }
    const std::vector<Shard>& GetShards() const { return m_Shards; }
    std::vector<Shard>& GetShards() { return m_Shards; }
    const Matrix4& GetTransform() const { return m_Transform; }

private:
    std::vector<Shard> m_Shards;
    Matrix4 m_Transform = Matrix4::IDENTITY;
    Vector3 m_FallDirection{0.0f, -1.0f, 0.0f};
    ITraceCollision* m_Trace = nullptr;
    float m_Life = 0.0f;
    int32_t m_RotationStart = 0;
    uint32_t m_MaxAlpha = 255;
    uint32_t m_Colour = 0xFFFFFF;
    ParticleMaterial m_OwnMaterial;
    RenderableBuffer* m_Buffer = nullptr;
    bool m_BufferWarned = false;
    int32_t m_Draws = 0;
};

class GlassEffect : public IEffect
{
public:
    GlassEffect();
    ~GlassEffect() override = default;

    // The effect of a pane: the emitter made from the triangles with the world's trace context
    // of thread slot 0. False when no shard was made.
    bool Create(const GlassTriangle* triangles, int32_t count, const Matrix4& transform, Texture* texture,
                TerrainWorld* world, int32_t levels, uint32_t colour);

    // The time step from the world time (0 at the first call).
    void Update(float time) override;
    // The shards advance by the stored step; the effect finishes when their life is spent.
    void Simulate(float time) override;
    void Restart() override;
    void Render(ParticleRender* renderer) override;
    void DeleteThis() override { delete this; }
    void SetTransform(const Matrix4* transform) override;
    // A glass effect has no definition.
    EffectInterface* GetDefinition() override { return nullptr; }

    GlassParticleEmitter& GetEmitter() { return m_Emitter; }
    float GetTimeStep() const { return m_TimeStep; }

private:
    GlassParticleEmitter m_Emitter;
    Matrix4 m_OwnTransform = Matrix4::IDENTITY;
    TerrainWorld* m_World = nullptr;
    float m_LastUpdate = 0.0f;
    float m_TimeStep = 0.0f;
};

} // namespace Vesk
