// Writers of breakable brushes: a box model with a collision mesh of the same box, and the
// explosion definitions file ("expldefines.veskvs") that names the parts a brush breaks into.
#pragma once

#include "textures/DemoTextures.h"
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "world/WorldFields.h"

namespace Vesk::VScriptSave
{
class Block;
}

namespace Vesk::worldfile
{

// A collision mesh chunk of the box from lo to hi, its faces turned outwards.
Bytes BoxCollisionMesh(const Vec3& lo, const Vec3& hi);
// A model file of one box mesh from lo to hi whose first collision set is the same box; the mesh
// and the collision set carry the name; skins, when given, is the model's skin tree. The faces'
// texture coordinates repeat once a metre (kDemoScale units).
Bytes BoxModelFile(const Vec3& lo, const Vec3& hi, const char* name = "box",
                   const VScriptSave::Block* skins = nullptr);
// The same box model with one skin of the world effect, named like the model, tinted r, g, b, in
// the picture.
Bytes TintedBoxModelFile(const Vec3& lo, const Vec3& hi, const char* name, float r, float g, float b,
                         const char* picture = textures::kWoodTexturePath);

struct ExplosionPartDesc
{
    std::string model;
    Vec3 position{};
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t destroyForce = 65535;
    bool physics = true;   // a dynamic part
    bool canBeForced = false; // pushed along the hit
    float forceStrength = 0.0f;
    Vec3 force{};
    int32_t fireEffect = -1;
    int32_t explosionEffect = -1;
    std::string material = "Wood";
    std::string physicsTemplate = "RigidBody";
    float mass = -1.0f;
};

struct ExplosionModelDesc
{
    std::string name; // the brush's model name
    int32_t explodeForce = 16;
    std::string uniqueId; // up to four characters
    std::vector<ExplosionPartDesc> parts;
};

// The explosion definitions file, as the script reader loads it from disk.
Bytes ExplosionDefinesFile(const std::vector<ExplosionModelDesc>& models);

// The demo level's breakable crate: found by its model's name, it stays whole until 30 damage,
// then keeps its lower half and throws two loose boards up and out.
inline constexpr uint32_t kDemoBreakableSaveId = 4;
ExplosionModelDesc DemoBreakableCrate(const std::string& modelName);

} // namespace Vesk::worldfile
