// Writers of physics configuration trees: templates with their masks, materials with parents,
// pair tables and cloth blocks, and per-model parameters; the demo data set's configuration;
// and the image of a tree as the configuration file holds it. The data builder writes the demo
// file with them and the tests write their cases.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/VScriptSave.h"
#include "Math/Vector3.h"
#include "game/DemoScale.h"

namespace Vesk::physicsconfig
{

using Block = VScriptSave::Block;

// The named child block of the root (made when missing).
Block* Section(Block& root, const char* name);

Block* AddTemplate(Block& root, const char* name);
void SetMask(Block* block, const char* key, const char* names);
void SetBool(Block* block, const char* key, bool value);
void SetString(Block* block, const char* key, const char* text);
void SetFloat(Block* block, const char* key, float value);
void SetFloats(Block* block, const char* key, const Vector3& value);

Block* AddMaterial(Block& root, const char* id);
// One key of the material's Friction or Bounce block.
void AddFriction(Block* material, const char* other, float value);
void AddBounce(Block* material, const char* other, float value);
Block* Cloth(Block* material);

Block* AddModel(Block& root, const char* modelName);

// The demo's bodies keep their masses at any size of the demo's unit: a density of the demo's
// materials given per cubic (cloth: square) unit at a unit of 1, in units of the demo's scale.
constexpr float DemoDensity(float density)
{
    return density / (kDemoScale * kDemoScale * kDemoScale);
}
constexpr float DemoAreaDensity(float density)
{
    return density / (kDemoScale * kDemoScale);
}

// The demo data set's configuration: four templates, eight materials (two with a parent, pair
// tables, a cloth material) and the parameters of the demo props.
void BuildDemoConfig(Block& root);

// The file's bytes: "VDVS" and the tree; without the magic, the image a VScript loads from memory.
std::vector<uint8_t> FileBytes(const Block& root);
std::vector<uint8_t> ImageBytes(const Block& root);

} // namespace Vesk::physicsconfig
