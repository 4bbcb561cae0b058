// Cut-scene cameras ("MACV" files) with blends and depth-of-field values. A cinematic camera
// drives the scene graph's camera.
//
// Not yet: it needs the scene graph's camera, which is not built; the class is declared so that
// its users can hold one.
#pragma once

namespace Vesk
{

class CinematicCamera;

} // namespace Vesk
