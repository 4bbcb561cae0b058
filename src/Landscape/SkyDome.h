// The sky drawn around the camera: an open box of four sides and a top, textured, whose lowest
// strip fades into the fog colour, with a sun flare whose brightness follows how much of a small
// square around it an occlusion query finds visible, and a glow of the flare over the sky.
//
// The query is read without waiting: a result that is not ready keeps the last one for another
// frame. It lives in the device's default pool, so the sky registers as a restorable resource
// while it has one and makes it anew after a reset.
#pragma once

#include <cstdint>
#include <memory>

#include "Math/Vector4.h"
#include "Platform/gpu/Device3D.h"
#include "RenderSystem/RestorableResource.h"


namespace Vesk
{

class Camera;
class IndexBubble;
class PixelShader;
class Texture;
class VertexBubble;
class VertexShader;
class VScriptBlock;

class SkyDome : public RestorableResource
{
public:
    static constexpr int32_t NUM_FACES = 4;
    static constexpr int32_t FLARE_FACE = 3;
    static constexpr int32_t kNumVerts = 36;
    static constexpr int32_t kNumIndices = 66;
    static constexpr uint32_t kTypeTag = 0x51555259; // 'QURY'

    // Vertex format 2: position, colour, texture coordinates.
    struct Vertex
    {
        float x, y, z;
        uint32_t color;
        float u, v;
    };
    static_assert(sizeof(Vertex) == 24);

    // The occlusion query the flare reads; the device's own, or a stand-in of a test.
    class Query
    {
    public:
        virtual ~Query() = default;
        virtual bool Begin() = 0;
        virtual bool End() = 0;
        // D3D_OK with the count, S_FALSE while not ready, an error code otherwise.
        virtual HRESULT GetResult(uint32_t& count) = 0;
    };

    SkyDome();
    ~SkyDome() override;
    SkyDome(const SkyDome&) = delete;
    SkyDome& operator=(const SkyDome&) = delete;

    // Reads the "Sky" block and builds the geometry; false without "Size".
    bool LoadProperties(const VScriptBlock& block);
    // (Re)loads a face's texture (0 left-right, 1 front-back, 2 top, 3 flare); whether it exists.
    bool SetFaceTexture(int32_t face, const char* fileName);
    bool BuildGeometry(float size, float fogFraction, const Matrix4& transform);
    // The 36 vertices and 66 indices of the box, the flare quad and the query quad, and the top's
    // four corners after the transform.
    static void BuildVertices(float size, float fogFraction, const Matrix4& transform, float flareSize,
                              float querySize, Vertex* verts, uint16_t* indices, Vector3* topCorners);

    void Render(float timeStep, const Matrix4& view, const Matrix4& projection, Camera* camera, const float* fogColor,
                float opacity, bool fadeIn);
    void RenderFlare(const Matrix4& projection);

    uint32_t ReleaseDeviceObjects() override;
    bool RestoreDeviceObjects(IDirect3DDevice9* device) override;
    uint32_t Priority() override { return 0; }
    uint32_t GetTypeTag() override { return kTypeTag; }

    // Replaces the query (a test's stand-in); null drops it.
    void SetQuery(std::unique_ptr<Query> query);
    bool HasGeometry() const { return m_Vertices != nullptr; }
    bool HasQuery() const { return m_Query != nullptr; }
    Texture* GetTexture(int32_t face) const { return face >= 0 && face < NUM_FACES ? m_Textures[face] : nullptr; }
    const Vector3* GetTopCorners() const { return m_TopCorners; }
    float GetIntensity() const { return m_Intensity; }
    uint32_t GetExpectedCount() const { return m_ExpectedCount; }
    uint32_t GetSampleMultiplier() const { return m_SampleMultiplier; }
    float GetSubSurfaceAmount() const { return m_SubSurfaceAmount; }
    bool IsTopDrawn() const { return m_TopDrawn; }
    bool IsFlareOnScreen() const { return m_FlareOnScreen; }

    float m_FlareSize = 0.0f;
    float m_QuerySize = 0.0f;
    float m_SubSurface = 0.0f;
    Vector3 m_FlarePos{0.0f, 0.0f, -10000.0f};
    int32_t m_FlareSky = 0;
    float m_FlareAlpha = 0.0f;

private:
    void ReleaseGeometry();
    void ReleaseShaders();
    void BindGeometry();
    void Draw(uint32_t firstVertex, uint32_t numVertices, uint32_t startIndex, uint32_t triangles);
    void SetFlareProgram(const Matrix4& projectionT);
    bool Project(const Matrix4& projection, float x, float y, float z, float& px, float& py) const;

    VertexBubble* m_Vertices = nullptr;
    IndexBubble* m_Indices = nullptr;
    Texture* m_Textures[NUM_FACES] = {nullptr, nullptr, nullptr, nullptr};
    PixelShader* m_SkyPS = nullptr;
    VertexShader* m_SkyVS = nullptr;
    VertexShader* m_FlareVS = nullptr;
    PixelShader* m_FlarePS = nullptr;
    Vector3 m_TopCorners[4];
    int32_t m_SamplerState = -1;
    Vector3 m_FlareView{0.0f, 0.0f, 0.0f};
    std::unique_ptr<Query> m_Query;
    float m_Intensity = 0.0f;
    uint32_t m_ExpectedCount = 0;
    uint32_t m_SampleMultiplier = 1;
    uint32_t m_LastVisible = 0;
    float m_SubSurfaceAmount = 0.0f;
    bool m_TopDrawn = false;
    bool m_FlareOnScreen = false;
};

} // namespace Vesk
