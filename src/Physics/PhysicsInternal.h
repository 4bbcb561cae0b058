// What the layer's sources share: the library's headers and conversions at the boundary.
#pragma once

#include <ode/ode.h>

#include "Physics/PhysicsWorld.h"

namespace Vesk::physics
{

// Installs the engine's allocation and message handlers and starts the library (once).
void OpenLibrary();
void CloseLibrary();

inline Vector3 ToVector3(const dReal* v)
{
    return Vector3(float(v[0]), float(v[1]), float(v[2]));
}

// A mass record that the library accepts: a positive, finite mass and a positive definite
// inertia about the body's origin. Returns false when the given record needed changes.
bool ToLibraryMass(const Mass& mass, dMass& out);
// Warns about the joint, naming the owner of its first body (of `body` when one is given).
void WarnJoint(const Joint& joint, const char* what, const Body* body = nullptr);
// True for an axis with a direction; false, with a warning naming the joint's owner, for one of no
// length or not a number, which the library cannot normalise (it would end the process): the
// joint keeps the axis it had.
bool IsSoundAxis(const Joint& joint, const Vector3& axis);
// True for a finite anchor; false, with a warning naming the joint's owner, for one that is not.
bool IsSoundPoint(const Joint& joint, const Vector3& point);
// True for a joint parameter the solver can take: not a number never, an infinite value only as a
// stop (no stop on that side). False with a warning naming the owner of the joint's bodies; the
// joint keeps the value it had (a value not a number would spoil its island at every step).
bool IsSoundParam(const Joint& joint, bool stop, int32_t parameter, float value);

// Runs a call into the library for the world with its checks guarded: a check that fails is
// logged as a warning and ends the call (not the process), and the world's working memory and
// job list start afresh. False when a check stopped the call.
bool GuardLibraryCall(World& world, void (*call)(void* context), void* context);

} // namespace Vesk::physics
