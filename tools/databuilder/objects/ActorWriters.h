// Writers of the actor and weapon template files and the player skeleton list, with the demo's
// files, shared by the data builder and the tests.
#pragma once

#include "objects/SurfaceWriters.h"

#include <initializer_list>
#include <vector>

namespace Vesk::objwriters
{

// Keys of one kind of value.
void AddStringKey(VScriptSave::Block& block, const char* key, const char* text);
void AddFloatKey(VScriptSave::Block& block, const char* key, std::initializer_list<float> values);
// Lengths, given in units of the demo's scale.
void AddLengthKey(VScriptSave::Block& block, const char* key, std::initializer_list<float> values);
void AddIntKey(VScriptSave::Block& block, const char* key, int32_t value);
void AddBoolKey(VScriptSave::Block& block, const char* key, bool value);

// The demo's "Scripts\Templates\Actors.veskvs": the player on the demo figure and a guard that
// copies from it, with every block.
std::vector<ObjectDemoFile> ActorDemoFiles();
// The demo's "Scripts\Templates\Weapons.veskvs": a pistol, a rifle, a knife, a grenade and "F1", the
// explosion scripts ask for.
std::vector<ObjectDemoFile> WeaponDemoFiles();
// The demo's "Players\ActorSkeletons\load.veskvs": the demo figure's skeleton as "player".
std::vector<ObjectDemoFile> SkeletonListDemoFiles();

} // namespace Vesk::objwriters
