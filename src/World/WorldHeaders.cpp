// Every interface of the scene graph in one unit, so that each header builds on its own.
#include "Visibility/Camera.h"
#include "Visibility/OcclusionSystem.h"
#include "Visibility/QuadTree.h"
#include "World/INode.h"
#include "World/IWorld.h"
#include "World/VmfNode.h"
