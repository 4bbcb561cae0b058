// The sky drawn around the camera, with its sun flare and glow.
//
// Not yet: the sky box geometry, the "Sky" block, the flare and glow shaders and the occlusion
// query of the sun. The class is declared so that the terrain world can hold one.
#pragma once

namespace Vesk
{

class SkyDome;

} // namespace Vesk
