// The model layer in the demo frame until models and levels load: the figure's skeletons from
// the skeleton set (with the figure's bone parameters), the cube's animation file and the demo
// material, loaded at start-up and logged; the material is bound to its effect and textures once
// the render server has prepared the effects. Each frame the figure is posed with key hints and
// its bones drawn as lines, the cube is placed by the animation file's tracks, and the material's
// program runs; its first constant register (an animated colour) tints the cube.
#pragma once

#include "Animation/Skeleton.h"
#include "MeshSystem/Material.h"
#include "Platform/d3dx/D3DXMath.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vesk
{
class AnimationTrack;
}

namespace Vesk::kavrel
{

class ModelDemo
{
public:
    // Reads the files from the data root (the root server must exist); what is missing is warned
    // about and left out.
    ModelDemo();
    ~ModelDemo();
    ModelDemo(const ModelDemo&) = delete;
    ModelDemo& operator=(const ModelDemo&) = delete;

    bool HasFigure() const { return m_Figure != nullptr; }
    bool HasCubeTracks() const { return m_CubeRotation != nullptr || m_CubePosition != nullptr; }
    bool HasMaterial() const { return m_Material != nullptr; }
    const Material* GetMaterial() const { return m_Material.get(); }

    // Binds the material to the renderer, once the effects are prepared: its effect by alias with
    // the material's fallbacks, and its textures from the texture cache; logged.
    void BindMaterial();
    // Gives the material back, with its effect and textures, before the effects and the render
    // server go; the cube keeps an untinted colour.
    void ReleaseMaterial();

    // Poses the figure, samples the cube's tracks and runs the material at the time in seconds.
    void Update(float seconds);
    // The cube's world matrix from its tracks at the last update; false without tracks.
    bool CubeWorld(D3DXMATRIX& out) const;
    // The material's animated colour (red, green, blue, alpha); white without the material.
    const float* Tint() const;
    // The tint as a colour word 0xAARRGGBB.
    uint32_t TintColor() const;
    // The figure's bones as lines from each parent to its child, in the world.
    void DrawBones() const;
    // The posed bone origins in the world at the last update (parents before children).
    const std::vector<Vector3>& BoneOrigins() const { return m_Origins; }

private:
    Skeleton* m_Figure = nullptr;
    std::vector<Skeleton*> m_Set;
    SkeletonContext m_Context;
    std::vector<uint16_t> m_Hints;
    std::vector<Vector3> m_Origins;
    Matrix4 m_FigurePlace;
    AnimationTrack* m_CubeRotation = nullptr;
    AnimationTrack* m_CubePosition = nullptr;
    int32_t m_RotationHint = -1, m_PositionHint = -1;
    Quaternion m_CubeTurn{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 m_CubeOffset{0.0f, 0.0f, 0.0f};
    std::unique_ptr<Material> m_Material;
    std::string m_MaterialId;
    uint32_t m_Stamp = 0;
};

} // namespace Vesk::kavrel
