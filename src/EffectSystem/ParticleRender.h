// Draws the particle emitters queued in a frame as textured quads: one render buffer of
// dynamic vertices and fixed indices, filled once per 3,000 quads and drawn in batches per
// emitter. Three lists: the main one (normal emitters from the front, emitters that draw
// themselves from the back), a second one (effects drawn apart, such as the player's muzzle
// flashes) and a third one (materials of blend type 5, drawn with the second shader pair).
#pragma once

#include <cstdint>

#include "Math/Vector3.h"
#include "Platform/gpu/Device3D.h"

namespace Vesk
{

class Camera;
class IParticleEmitter;
class PixelShader;
class RenderableBuffer;
class RenderServer;
class VertexShader;
struct Particle;

class ParticleRender
{
public:
    static constexpr int32_t kMinMainEmitters = 32;
    static constexpr int32_t kMaxSecondEmitters = 32;
    static constexpr int32_t kMaxThirdEmitters = 64;
    static constexpr uint32_t kVertexFormat = 5;
    static constexpr uint32_t kMaxQuads = 3000;
    static constexpr uint32_t kMaxVertices = 12000;
    static constexpr uint32_t kMaxIndices = 18000;

    enum List : int32_t
    {
        LIST_MAIN = 0,
        LIST_SECOND = 1,
        LIST_THIRD = 2,
    };

    // A pending draw: the emitter, its first vertex in the buffer and its counts.
    struct Batch
    {
        IParticleEmitter* m_Emitter;
        uint32_t m_FirstVertex;
        uint32_t m_NumTriangles;
        uint32_t m_NumVertices;
    };

    // A vertex of format 5: position, colour (alpha in the top byte, then red, green, blue),
    // texture coordinate, corner offset.
    struct Vertex
    {
        float x, y, z;
        uint32_t color;
        float u, v;
        float cornerX, cornerY;
    };
    static_assert(sizeof(Vertex) == 32, "a particle vertex is 32 bytes");

    ParticleRender();
    ~ParticleRender();
    ParticleRender(const ParticleRender&) = delete;
    ParticleRender& operator=(const ParticleRender&) = delete;

    // Creates the render buffer, fills its indices and gets the shaders; true when the buffer
    // exists already.
    bool Initialize();
    // Room for n normal and custom emitters in the main list (at least 32; 0: no lists at all).
    void SetMaxParticleEmitters(int32_t n);
    // Empties the main list and, unless keepExtra, the second and third lists.
    void ResetQueues(bool keepExtra);
    // Queues an emitter in draw order; false when it was not queued (no live particles, or its
    // list is full: a full second or third list drops it with a warning).
    bool AddEmitter(IParticleEmitter* emitter, bool second);
    // Draws the normal emitters of one list; the result of the last draw (D3D_OK when nothing
    // was drawn). A failed vertex lock ends the list with a warning.
    HRESULT Render(Camera* camera, const float fogParameters[4], int32_t list);
    // Draws the pending batches; the last blend type.
    uint32_t Flush(uint32_t previousBlendType, RenderServer* rs);

    // Writes the quads of the emitter's particles from first on, at most maxQuads of them, into
    // dst (four vertices each): the particle after the last one written, or null when every one
    // was written. quads receives the count written.
    static Particle* WriteQuads(const IParticleEmitter& emitter, Particle* first, const Vector3& cameraPos,
                                Vertex* dst, uint32_t maxQuads, uint32_t* quads);

    int32_t GetMaxParticleEmitters() const { return m_MaxParticleEmitters; }
    int32_t GetNumParticleEmitters() const { return m_NumParticleEmitters; }
    int32_t GetNumCustomEmitters() const { return m_NumCustomEmitters; }
    int32_t GetNumSecondEmitters() const { return m_NumSecondEmitters; }
    int32_t GetNumThirdEmitters() const { return m_NumThirdEmitters; }
    // The emitters of a list in draw order (the custom-drawn ones: GetCustomEmitter).
    IParticleEmitter* GetEmitter(int32_t list, int32_t index) const;
    // Custom-drawn emitter i (0 the first queued); the world draws these itself.
    IParticleEmitter* GetCustomEmitter(int32_t index) const;
    RenderableBuffer* GetRenderBuffer() const { return m_RenderBuffer; }

private:
    void FreeLists();
    void SetBlendStates(uint32_t blendType, uint32_t previousBlendType, RenderServer* rs);

    int32_t m_MaxParticleEmitters = 0;
    IParticleEmitter** m_Emitters = nullptr;
    int32_t m_NumParticleEmitters = 0;
    int32_t m_NumCustomEmitters = 0;
    IParticleEmitter** m_SecondEmitters = nullptr;
    int32_t m_NumSecondEmitters = 0;
    IParticleEmitter** m_ThirdEmitters = nullptr;
    int32_t m_NumThirdEmitters = 0;
    Batch* m_Batches = nullptr;
    int32_t m_NumBatches = 0;
    RenderableBuffer* m_RenderBuffer = nullptr;
    PixelShader* m_PixelShader = nullptr;
    VertexShader* m_VertexShader = nullptr;
    PixelShader* m_PixelShader2 = nullptr;
    VertexShader* m_VertexShader2 = nullptr;
    HRESULT m_LastResult = D3D_OK;
};

} // namespace Vesk
