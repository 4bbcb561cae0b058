/*
 * Builds four small models from boxes and pairs their bytes with file paths. Each builder
 * assembles its meshes with Part, adds further boxes where one is not enough, and hands the model
 * to Finish, which adds the skin and bounding box and serializes it. A mesh that grows after Part
 * needs the counts of its group set again before it is copied into the model.
 */
#include "mesh/LockPickModels.h"

#include "textures/DemoTextures.h"

#include "Core/VScriptSave.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace Vesk::writers
{

namespace
{

constexpr float kPi = 3.14159265358979f;

// A box mesh; its rest place turned about z by turn and moved to at.
ModelMeshDesc Part(const std::string& name, const std::array<float, 3>& min, const std::array<float, 3>& max,
                   const std::array<float, 3>& at = {0.0f, 0.0f, 0.0f}, float turn = 0.0f, int32_t parent = -1)
{
    ModelMeshDesc mesh;
    mesh.name = name;
    mesh.parent = parent;
    mesh.position = at;
    // Quaternion in x, y, z, w order from the half angle: a quarter turn gives z and w of about
    // 0.707. The angle is not negated here, unlike in the skeleton files' StoredRotation.
    mesh.rotation = {0.0f, 0.0f, std::sin(turn * 0.5f), std::cos(turn * 0.5f)};
    AppendBox(mesh, min, max);
    mesh.groups.push_back({0, int32_t(mesh.vertices.size()), int32_t(mesh.faces.size()), {0.0f, 0.0f, 0.0f}});
    return mesh;
}

Bytes Finish(ModelDesc& model, const char* skin, const char* material, float r, float g, float b, const char* effect,
             const std::array<float, 6>& box)
{
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    // Brushed metal, in the part's colour.
    AddDemoSkin(skins, skin, {material}, r, g, b, effect, textures::kMetalTexturePath);
    // The model only points at this local block, so it has to be serialized before returning and
    // its config must not be used afterwards.
    model.config = &skins;
    model.hasBox = true;
    model.box = box;
    return ModelFile(model);
}

// Position i of the 16 around the lock's axis: the angle of the pick standing on it.
float PositionAngle(int32_t i)
{
    // Steps of 22.5 degrees: position 4 is a quarter turn, and 16 would be the full circle.
    return float(i) * kPi / 8.0f;
}

std::array<float, 3> OnRing(int32_t i, float radius, float z)
{
    // This is +y turned about z by the same angle, so a box reaching along its own +y and turned
    // by PositionAngle(i) points straight outwards. Position 0 lies at (0, radius), position 4 at
    // (-radius, 0).
    const float a = PositionAngle(i);
    return {-std::sin(a) * radius, std::cos(a) * radius, z};
}

} // namespace

Bytes LockModel(const char* effect)
{
    ModelDesc model;
    // The housing: a square frame around the pins, open in front.
    ModelMeshDesc body = Part("body", {-1.6f, 1.3f, 0.1f}, {1.6f, 1.6f, 1.2f});
    AppendBox(body, {-1.6f, -1.6f, 0.1f}, {1.6f, -1.3f, 1.2f});
    AppendBox(body, {-1.6f, -1.3f, 0.1f}, {-1.3f, 1.3f, 1.2f});
    AppendBox(body, {1.3f, -1.3f, 0.1f}, {1.6f, 1.3f, 1.2f});
    // Part counted just the first bar; without new counts the group would leave out the other
    // three.
    body.groups[0].vertices = int32_t(body.vertices.size());
    body.groups[0].faces = int32_t(body.faces.size());
    model.meshes.push_back(body);
    model.meshes.push_back(Part("Cylinder05", {-0.55f, -0.55f, -0.05f}, {0.55f, 0.55f, 0.1f}));
    model.meshes.push_back(Part("rotor", {-0.05f, -0.05f, -0.2f}, {0.05f, 0.05f, -0.1f}));
    // Taken right after the push, while the rotor is last: index 2, behind the body and the
    // cylinder. A mesh inserted earlier shifts it without harm.
    const int32_t rotor = int32_t(model.meshes.size()) - 1;
    model.meshes.push_back(Part("ot_1", {-0.04f, 0.0f, -0.04f}, {0.04f, 1.05f, 0.04f}, {0.0f, 0.0f, -0.25f}, 0.0f,
                                rotor));
    model.meshes.push_back(Part("ot_2", {-0.05f, -1.4f, -0.05f}, {0.05f, 0.0f, 0.05f}, {0.0f, 0.0f, -0.3f}));
    char name[16];
    for (int32_t i = 0; i < 16; ++i)
    {
        std::snprintf(name, sizeof(name), "l_%02d", i);
        // The stacks reach from radius 0.62 to 0.92, just short of the pins of LockPinModel, which
        // start at 0.95.
        model.meshes.push_back(
            Part(name, {-0.06f, 0.0f, -0.06f}, {0.06f, 0.3f, 0.06f}, OnRing(i, 0.62f, -0.12f), PositionAngle(i)));
    }
    return Finish(model, "brass", "lock", 0.78f, 0.62f, 0.3f, effect, {-1.6f, -1.6f, -0.35f, 1.6f, 1.6f, 1.2f});
}

Bytes LockPinModel(const char* effect)
{
    ModelDesc model;
    char name[16];
    for (int32_t i = 0; i < 16; ++i)
    {
        std::snprintf(name, sizeof(name), "p_%02d", i);
        model.meshes.push_back(
            Part(name, {-0.07f, 0.0f, -0.07f}, {0.07f, 0.35f, 0.07f}, OnRing(i, 0.95f, -0.12f), PositionAngle(i)));
    }
    // The box is set by hand: the pins end at 0.95 + 0.35 = 1.3 and span z from -0.19 to -0.05.
    // Changing the ring or the pin size means changing it too.
    return Finish(model, "steel", "pin", 0.45f, 0.6f, 0.85f, effect, {-1.3f, -1.3f, -0.2f, 1.3f, 1.3f, 0.0f});
}

Bytes SafeRotorModel(const char* effect)
{
    ModelDesc model;
    ModelMeshDesc wheel = Part("wheel", {-0.5f, -0.5f, -0.02f}, {0.5f, 0.5f, 0.02f});
    AppendBox(wheel, {-0.06f, 0.5f, -0.02f}, {0.06f, 0.58f, 0.02f}); // the notch
    wheel.groups[0].vertices = int32_t(wheel.vertices.size());
    wheel.groups[0].faces = int32_t(wheel.faces.size());
    model.meshes.push_back(wheel);
    // The top is 0.58 rather than 0.5 to take in the notch.
    return Finish(model, "iron", "wheel", 0.55f, 0.55f, 0.6f, effect, {-0.5f, -0.5f, -0.02f, 0.5f, 0.58f, 0.02f});
}

Bytes SafeCodeModel(const char* effect)
{
    ModelDesc model;
    // The plate starts at z 0.05, where the dial in front of it ends.
    model.meshes.push_back(Part("plate", {-0.8f, -0.8f, 0.05f}, {0.8f, 0.8f, 0.1f}));
    ModelMeshDesc code = Part("code", {-0.45f, -0.45f, -0.05f}, {0.45f, 0.45f, 0.05f});
    AppendBox(code, {-0.04f, 0.3f, -0.08f}, {0.04f, 0.45f, -0.05f}); // the mark
    code.groups[0].vertices = int32_t(code.vertices.size());
    code.groups[0].faces = int32_t(code.faces.size());
    model.meshes.push_back(code);
    return Finish(model, "chrome", "dial", 0.8f, 0.8f, 0.82f, effect, {-0.8f, -0.8f, -0.08f, 0.8f, 0.8f, 0.1f});
}

std::vector<DemoFile> LockPickModelFiles(const char* effect)
{
    return {
        {"models\\Helpers\\zamok.vmf", LockModel(effect)},
        {"models\\Helpers\\zamok_pin.vmf", LockPinModel(effect)},
        {"models\\Helpers\\safe_rotor.vmf", SafeRotorModel(effect)},
        {"models\\Helpers\\safe_code.vmf", SafeCodeModel(effect)},
    };
}

} // namespace Vesk::writers
