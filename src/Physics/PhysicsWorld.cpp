// Worlds: the library's world with its contact group and pool, the body and joint lists, and the
// step that hands each island to the solver its size asks for.
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "Collision/Collision.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Physics/PhysicsInternal.h"

namespace Vesk::physics
{

namespace
{

World::OwnerNamer s_OwnerNamer = nullptr;

bool IsFiniteVector(const dReal* v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool IsSoundContact(const CollisionContact& c)
{
    const double n =
        double(c.normal.x) * c.normal.x + double(c.normal.y) * c.normal.y + double(c.normal.z) * c.normal.z;
    // The normal needs no test of its own: a component that is infinite or not a number makes `n`
    // so too. The limit refuses a normal of length 1e-6 or less, which gives the contact no
    // direction to push in.
    return std::isfinite(c.position.x) && std::isfinite(c.position.y) && std::isfinite(c.position.z) &&
           std::isfinite(c.depth) && std::isfinite(n) && n > 1e-12;
}

// A contact record the solver can take: every number finite (a contact made from a body that a
// step spoiled would spoil it again in the next).
bool IsFiniteContact(const Contact& c)
{
    const SurfaceParameters& s = c.surface;
    const float values[] = {
        s.mu,         s.mu2,        s.bounce,        s.bounce_vel,    s.soft_erp,      s.soft_cfm,
        s.motion1,    s.motion2,    s.motionN,       s.slip1,         s.slip2,         c.geom.pos.x,
        c.geom.pos.y, c.geom.pos.z, c.geom.normal.x, c.geom.normal.y, c.geom.normal.z, c.geom.depth,
        c.fdir1.x,    c.fdir1.y,    c.fdir1.z};
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace

void World::SetOwnerNamer(OwnerNamer namer)
{
    s_OwnerNamer = namer;
}

// Writes a name for log lines. A size of 0 writes nothing, and the installed hook is called for a
// null owner as well, so it has to cope with one.
void World::NameOwner(const INodePhysicsController* owner, char* out, size_t size)
{
    if (size == 0)
        return;
    if (s_OwnerNamer != nullptr)
        s_OwnerNamer(owner, out, size);
    else if (owner != nullptr)
        std::snprintf(out, size, "controller %p", static_cast<const void*>(owner));
    else
        std::snprintf(out, size, "no owner");
}

// Checks the body before a step. A body with only finite values has its pose remembered as the
// place to return to; otherwise it is brought to rest, and its pose is put back only if the pose
// itself is spoiled. Returns false when the body had to be changed.
bool Body::MakeSound()
{
    dBodyID b = m_Body.id;
    const dReal* q = dBodyGetQuaternion(b);
    const bool poseSound = IsFiniteVector(dBodyGetPosition(b)) && std::isfinite(q[0]) &&
                           std::isfinite(q[1]) && std::isfinite(q[2]) && std::isfinite(q[3]);
    if (poseSound && IsFiniteVector(dBodyGetLinearVel(b)) && IsFiniteVector(dBodyGetAngularVel(b)) &&
        IsFiniteVector(dBodyGetForce(b)) && IsFiniteVector(dBodyGetTorque(b)))
    {
        m_SoundPos = ToVector3(dBodyGetPosition(b));
        for (int i = 0; i < 4; ++i)
            m_SoundQ[i] = float(q[i]);
        return true;
    }
    // m_Faulted keeps this to one warning. The contact checks in AttachJoint and AddContactJoints
    // set it too, so a body already named there is corrected here without another line in the log.
    if (!m_Faulted)
    {
        char owner[128];
        World::NameOwner(m_Owner, owner, sizeof(owner));
        const Vector3 at = poseSound ? ToVector3(dBodyGetPosition(b)) : m_SoundPos;
        LogWarning("WARNING: Physics body of <%s> has a state that is not finite; it is stopped at "
                   "(%.2f, %.2f, %.2f) before the step",
                   owner, double(at.x), double(at.y), double(at.z));
        m_Faulted = true;
    }
    if (!poseSound)
    {
        dBodySetPosition(b, m_SoundPos.x, m_SoundPos.y, m_SoundPos.z);
        const dQuaternion sq = {m_SoundQ[0], m_SoundQ[1], m_SoundQ[2], m_SoundQ[3]};
        dBodySetQuaternion(b, sq);
    }
    dBodySetLinearVel(b, 0.0, 0.0, 0.0);
    dBodySetAngularVel(b, 0.0, 0.0, 0.0);
    dBodySetForce(b, 0.0, 0.0, 0.0);
    dBodySetTorque(b, 0.0, 0.0, 0.0);
    return false;
}

World::World()
{
    OpenLibrary();
    SolverMemory::PrepareThread();
    m_World = dWorldCreate();
    dWorldSetGravity(m_World, 0.0, 0.0, 0.0);
    dWorldSetERP(m_World, 0.2);
    dWorldSetCFM(m_World, 1e-5);
    dWorldSetQuickStepNumIterations(m_World, 25);
    dWorldSetQuickStepW(m_World, 0.1);
    dWorldSetContactMaxCorrectingVel(m_World, dInfinity);
    dWorldSetContactSurfaceLayer(m_World, 0.0);
    dWorldSetAutoDisableFlag(m_World, 0);
    // A job list of its own: the library's shared one may not be used by two worlds stepping on
    // two threads at once (the level's physics thread and the main thread's worlds).
    m_Threading = dThreadingAllocateSelfThreadedImplementation();
    if (m_Threading != nullptr)
        dWorldSetStepThreadingImplementation(m_World, dThreadingImplementationGetFunctions(m_Threading),
                                             m_Threading);
    if (SolverMemory* memory = SolverMemory::Get())
        memory->Attach(m_World);
    m_ContactGroup = dJointGroupCreate(0);
    VESK_MARK_ALLOCATION_SITE("World");
    m_Contacts = new ContactJoint[kMaxContacts];
}

// The order matters: contacts are released first so that the pool's joints are out of the list and
// hold no world when they are deleted; the other joints are detached while their bodies still
// exist, so they can save anchors and axes; the library's world goes before the job list it uses.
World::~World()
{
    ReleaseContactJoints();
    while (m_FirstJoint != nullptr)
        m_FirstJoint->Detach();
    while (m_FirstBody != nullptr)
        m_FirstBody->RemoveFromWorld();
    VESK_MARK_ALLOCATION_SITE("~World");
    delete[] m_Contacts;
    dJointGroupDestroy(m_ContactGroup);
    dWorldDestroy(m_World);
    if (m_Threading != nullptr)
        dThreadingFreeImplementation(m_Threading);
}

void World::RecoverFromLibraryCheck()
{
    // The stopped step's jobs stay in the old job list, which is kept aside and never freed
    // (freeing it would check them); the working memory is given back and taken afresh by the
    // next step.
    static std::mutex s_Lock;
    // Held through a pointer that is never deleted, so the list outlasts the static objects at
    // exit. The lock is needed since worlds may step on different threads.
    static auto* s_Stopped = new std::vector<dxThreadingImplementation*>();
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        s_Stopped->push_back(m_Threading);
    }
    m_Threading = dThreadingAllocateSelfThreadedImplementation();
    dWorldSetStepThreadingImplementation(
        m_World, m_Threading != nullptr ? dThreadingImplementationGetFunctions(m_Threading) : nullptr,
        m_Threading);
    dWorldCleanupWorkingMemory(m_World);
    if (SolverMemory* memory = SolverMemory::Get())
        memory->Attach(m_World);
}

// Returns 0 only when the library reports that the step failed. A call stopped by a check returns
// 1, so StepIslands neither warns a second time nor skips its second pass.
int World::RunSolver(bool quick, float stepSize)
{
    struct Call
    {
        dxWorld* world;
        dReal step;
        bool quick;
        int ok;
    } call{m_World, dReal(stepSize), quick, 1};
    if (!GuardLibraryCall(
            *this,
            [](void* context)
            {
                auto* c = static_cast<Call*>(context);
                c->ok = c->quick ? dWorldQuickStep(c->world, c->step) : dWorldStep(c->world, c->step);
            },
            &call))
        return 1; // abandoned, with its own warning
    return call.ok;
}

// Each setting has its own bit, so a caller that repeats a bad value every frame gets one warning
// per setting and world. On false the setters leave the old value in place.
bool World::IsSoundSetting(uint32_t bit, const char* name, float x, float y, float z)
{
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z))
        return true;
    if ((m_RefusedSettings & bit) == 0)
    {
        m_RefusedSettings |= bit;
        LogWarning("WARNING: Physics world: a %s that is not finite is not taken", name);
    }
    return false;
}

void World::SetGravity(float x, float y, float z)
{
    if (IsSoundSetting(0x1, "gravity", x, y, z))
        dWorldSetGravity(m_World, x, y, z);
}

void World::SetERP(float erp)
{
    if (IsSoundSetting(0x2, "error reduction", erp))
        dWorldSetERP(m_World, erp);
}

void World::SetCFM(float cfm)
{
    if (IsSoundSetting(0x4, "constraint force mixing", cfm))
        dWorldSetCFM(m_World, cfm);
}

void World::SetContactSurfaceLayer(float depth)
{
    if (IsSoundSetting(0x8, "contact surface layer", depth))
        dWorldSetContactSurfaceLayer(m_World, depth);
}

float World::GetERP() const
{
    return float(dWorldGetERP(m_World));
}

float World::GetCFM() const
{
    return float(dWorldGetCFM(m_World));
}

void World::GetGravity(float& x, float& y, float& z) const
{
    dVector3 g;
    dWorldGetGravity(m_World, g);
    x = float(g[0]);
    y = float(g[1]);
    z = float(g[2]);
}

int32_t World::GetQuickStepIterations() const
{
    return dWorldGetQuickStepNumIterations(m_World);
}

void World::Step(float stepSize, int32_t iterations)
{
    (void)iterations;
    StepIslands(stepSize, kStepQuickThreshold, false);
}

void World::StepQuick(float stepSize, int32_t iterations)
{
    // The count stays in the world, so quick islands in later Step and StepVehicle calls use it as
    // well; until the first StepQuick it is the 25 from the constructor.
    dWorldSetQuickStepNumIterations(m_World, iterations);
    StepIslands(stepSize, kStepQuickAllThreshold, true);
}

void World::StepVehicle(float stepSize)
{
    StepIslands(stepSize, kStepVehicleThreshold, false);
}

// Follows the parents to the body that stands for the island, pointing bodies at their
// grandparents on the way to shorten later searches. With parents 0 to 1, 1 to 2 and 2 to 3,
// FindRoot(0) leaves 0 pointing at 2 and returns 3.
int32_t World::FindRoot(int32_t i)
{
    while (m_Parent[size_t(i)] != i)
    {
        m_Parent[size_t(i)] = m_Parent[size_t(m_Parent[size_t(i)])];
        i = m_Parent[size_t(i)];
    }
    return i;
}

// Groups the bodies into islands, counts each island's joints and picks its solver. The standard
// solver is the more exact, but its cost climbs steeply with the number of constraints; the quick
// one iterates and stays cheap on large islands. With `quickOnly` the threshold does not matter.
void World::StepIslands(float stepSize, int32_t threshold, bool quickOnly)
{
    // Written with `!` so that a step that is not a number is refused along with zero and negative
    // ones.
    if (!(stepSize > 0.0f) || !std::isfinite(stepSize))
    {
        LogWarning("WARNING: Physics step of %g s is not stepped", double(stepSize));
        return;
    }
    SolverMemory::PrepareThread();

    // Nothing that is not finite reaches the solver: such a body starts again at rest from
    // where it last was sound.
    for (Body* b = m_FirstBody; b != nullptr; b = b->m_Next)
        b->MakeSound();

    // The islands: bodies joined through live joints (the scratch only grows).
    const size_t n = size_t(m_NumBodies);
    // After bodies leave, the arrays are longer than `n` and their ends hold old values, so the
    // loops below run to `n`, not to size().
    if (m_Parent.size() < n)
    {
        m_Parent.resize(n);
        m_IslandJoints.resize(n);
        m_IslandEnabled.resize(n);
        m_Bodies.resize(n);
        m_Parked.reserve(n);
    }
    // One walk over the bodies and one over the joints: each body first counts its own enabled
    // state and the joints whose first body it is; the islands' roots then sum them up.
    int32_t i = 0;
    for (Body* b = m_FirstBody; b != nullptr; b = b->m_Next, ++i)
    {
        b->m_Body.tag = i;
        m_Bodies[size_t(i)] = b;
        m_Parent[size_t(i)] = i;
        m_IslandJoints[size_t(i)] = 0;
        m_IslandEnabled[size_t(i)] = dBodyIsEnabled(b->m_Body.id) ? 1 : 0;
    }
    for (Joint* j = m_FirstJoint; j != nullptr; j = j->m_Next)
    {
        if (j->m_Id == nullptr || j->m_Bodies[0] == nullptr)
            continue;
        const int32_t first = j->m_Bodies[0]->m_Body.tag;
        ++m_IslandJoints[size_t(first)];
        // A joint to the fixed surroundings adds to its body's count but links no islands, so two
        // boxes on the same ground stay apart.
        if (j->m_Bodies[1] == nullptr)
            continue;
        const int32_t a = FindRoot(first), b = FindRoot(j->m_Bodies[1]->m_Body.tag);
        if (a != b)
            m_Parent[size_t(a)] = b;
    }
    // Adds each body's counts to its root. For bodies 0, 1 and 2 with one joint 0-1 and one 1-2,
    // the parents become 0 to 1 and 1 to 2, the counts start as 1, 1, 0, and root 2 ends with 2.
    // Only the roots' entries are totals afterwards.
    for (size_t k = 0; k < n; ++k)
    {
        const size_t root = size_t(FindRoot(int32_t(k)));
        if (root == k)
            continue;
        m_IslandJoints[root] += m_IslandJoints[k];
        m_IslandEnabled[root] |= m_IslandEnabled[k];
    }

    // An island with no enabled body is not stepped; the others by their joint count.
    StepStats stats;
    for (size_t k = 0; k < n; ++k)
    {
        if (m_Parent[k] != int32_t(k) || m_IslandEnabled[k] == 0)
            continue;
        ++stats.islands;
        if (quickOnly || m_IslandJoints[k] >= threshold)
            ++stats.quickIslands;
        else
            ++stats.standardIslands;
    }
    m_LastStep = stats;

    int ok = 1;
    if (stats.quickIslands == 0)
    {
        ok = RunSolver(false, stepSize);
    }
    else if (stats.standardIslands == 0)
    {
        ok = RunSolver(true, stepSize);
    }
    else
    {
        // Each solver sees only its own islands: the other group's bodies are disabled around
        // its call and enabled again after it.
        for (int pass = 0; pass < 2 && ok; ++pass)
        {
            // The first pass parks the large islands and runs the standard solver, the second
            // parks the small ones and runs the quick one. At a threshold of 50, say, an island of
            // 80 joints is parked in pass 0 and one of 3 in pass 1.
            const bool parkLarge = pass == 0;
            m_Parked.clear();
            for (size_t k = 0; k < n; ++k)
            {
                const size_t root = size_t(FindRoot(int32_t(k)));
                dBodyID id = m_Bodies[k]->m_Body.id;
                // A body already disabled is not parked, or it would be woken when the parked ones
                // are enabled again.
                if (m_IslandEnabled[root] == 0 || (m_IslandJoints[root] >= threshold) != parkLarge ||
                    !dBodyIsEnabled(id))
                    continue;
                dBodyDisable(id);
                m_Parked.push_back(m_Bodies[k]);
            }
            ok = RunSolver(!parkLarge, stepSize);
            // Done before `ok` is tested, so a failed step leaves no parked body disabled.
            for (Body* b : m_Parked)
                dBodyEnable(b->m_Body.id);
        }
    }
    if (!ok)
        LogWarning("WARNING: Physics step ran out of memory");
}

// Hands out the next joint of the pool, or null when all kMaxContacts are taken; slots come back
// only together, in ReleaseContactJoints. The library's joint is not made until AttachJoint, so
// the caller fills in `contact` in between.
ContactJoint* World::NewContactJoint()
{
    if (m_NumContacts >= kMaxContacts)
        return nullptr;
    ContactJoint* joint = &m_Contacts[m_NumContacts++];
    joint->Attach(this);
    return joint;
}

// Emptying the group destroys the library's contact joints at once, so the joints are not detached
// one by one; only the pool's side is reset, which drops each m_Id before it would dangle.
void World::ReleaseContactJoints()
{
    for (int32_t i = 0; i < m_NumContacts; ++i)
    {
        ContactJoint& joint = m_Contacts[i];
        if (joint.m_World == nullptr)
            continue; // detached by its user already
        UnlinkJoint(&joint);
        joint.m_World = nullptr;
        joint.m_Id = nullptr;
        joint.m_Bodies[0] = joint.m_Bodies[1] = nullptr;
        joint.m_Reversed = false;
    }
    dJointGroupEmpty(m_ContactGroup);
    m_NumContacts = 0;
}

// Joins a joint that is already in this world to its bodies; either may be null for the fixed
// surroundings. On a refusal the joint stays in the world's list with its recorded bodies
// unchanged.
bool World::AttachJoint(Joint* joint, Body* body1, Body* body2)
{
    VESK_ASSERT(joint != NULL && joint->m_World == this);
    if (joint == nullptr || joint->m_World != this)
        return false;
    // The library ends the process for a joint between a body and itself or with a body of another
    // world, and a body in no world has no library body to join; the pair may come from data (a
    // template, a saved game), so it is not an assertion that ends the game either. Such a joint is
    // not attached.
    const char* refusal = nullptr;
    if (body1 != nullptr && body1 == body2)
        refusal = "a joint between a body and itself";
    else if ((body1 != nullptr && body1->m_Body.world != this) ||
             (body2 != nullptr && body2->m_Body.world != this))
        refusal = "a joint with a body outside its world";
    if (refusal != nullptr)
    {
        const Body* named =
            body1 != nullptr && (body1 == body2 || body1->m_Body.world != this) ? body1 : body2;
        char owner[128];
        NameOwner(named->GetOwner(), owner, sizeof(owner));
        LogWarning("WARNING: Physics joint of <%s>: %s is not attached", owner, refusal);
        return false;
    }
    if (joint->m_Type == JOINT_TYPE_CONTACT && !IsFiniteContact(static_cast<ContactJoint*>(joint)->contact))
    {
        Body* owner = body1 != nullptr ? body1 : body2;
        if (owner != nullptr && !owner->m_Faulted)
        {
            char name[128];
            NameOwner(owner->GetOwner(), name, sizeof(name));
            LogWarning("WARNING: Physics: a contact of <%s> that is not finite is left out", name);
            owner->m_Faulted = true;
        }
        return false;
    }
    if (joint->m_Id == nullptr)
    {
        joint->m_Id = joint->CreateODEJoint();
        dJointSetData(joint->m_Id, joint);
    }
    if (!joint->AttachLibraryJoint(body1, body2))
        return false;
    if (body1 != nullptr)
    {
        joint->m_Bodies[0] = body1;
        joint->m_Bodies[1] = body2;
        joint->m_Reversed = false;
    }
    else
    {
        // Mirrors the library, which puts a lone body first and marks the joint reversed.
        // GetBody(0) is thus null only when the joint has no body, which the joints' getters rely
        // on.
        joint->m_Bodies[0] = body2;
        joint->m_Bodies[1] = nullptr;
        joint->m_Reversed = body2 != nullptr;
    }
    // Comes last, because the library turns the world-space anchor and axes into ones relative to
    // the bodies, which it needs to have by then.
    joint->ApplyState();
    return true;
}

// Looks through the library's joints on body1, so a contact is found only between its attaching
// and the release of the contact joints. The other body may stand in either place of the joint, so
// both are compared.
bool World::AreConnectedByContact(const Body* body1, const Body* body2) const
{
    VESK_ASSERT(body1 != NULL && body2 != NULL);
    if (body1 == nullptr || body2 == nullptr || body1->m_Body.world != this || body2->m_Body.world != this)
        return false;
    dBodyID a = body1->m_Body.id, b = body2->m_Body.id;
    const int count = dBodyGetNumJoints(a);
    for (int k = 0; k < count; ++k)
    {
        dJointID j = dBodyGetJoint(a, k);
        if (dJointGetType(j) == dJointTypeContact && (dJointGetBody(j, 0) == b || dJointGetBody(j, 1) == b))
            return true;
    }
    return false;
}

void World::AddBody(Body& body)
{
    VESK_ASSERT_TEXT(body.m_Body.world == nullptr, "body.m_Body.world==NULL");
    if (body.m_Body.world == nullptr)
        body.AddToWorld(this);
}

void World::RemoveBody(Body& body)
{
    VESK_ASSERT_TEXT(body.m_Body.world == this, "body.m_Body.world==&m_World");
    if (body.m_Body.world == this)
        body.RemoveFromWorld();
}

// The body and joint lists: doubly linked through m_Next and m_Prev, new items at the head.
template <class T> void World::LinkAtHead(T*& first, T* item)
{
    item->m_Prev = nullptr;
    item->m_Next = first;
    if (first != nullptr)
        first->m_Prev = item;
    first = item;
}

// The item must be on this list: one with no m_Prev is taken for the head, so unlinking a stray
// item would set `first` to null and lose the rest.
template <class T> void World::Unlink(T*& first, T* item)
{
    if (item->m_Prev != nullptr)
        item->m_Prev->m_Next = item->m_Next;
    else
        first = item->m_Next;
    if (item->m_Next != nullptr)
        item->m_Next->m_Prev = item->m_Prev;
    item->m_Next = item->m_Prev = nullptr;
}

void World::LinkBody(Body* body)
{
    LinkAtHead(m_FirstBody, body);
    // The count must match the list, since StepIslands sizes its arrays by it and fills them by
    // walking the list.
    ++m_NumBodies;
}

void World::UnlinkBody(Body* body)
{
    Unlink(m_FirstBody, body);
    --m_NumBodies;
}

void World::LinkJoint(Joint* joint)
{
    LinkAtHead(m_FirstJoint, joint);
    ++m_NumJoints;
}

void World::UnlinkJoint(Joint* joint)
{
    Unlink(m_FirstJoint, joint);
    --m_NumJoints;
}

// Turns collision contacts into contact joints between the two bodies, for the next step to solve.
// Unsound contacts are skipped one by one, while a full pool ends the loop and drops the contacts
// that remain.
int32_t AddContactJoints(World& world, const CollisionContact* contacts, int32_t count, Body* body1,
                         Body* body2, const SurfaceParameters& surface)
{
    int32_t made = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        if (!IsSoundContact(contacts[i]))
        {
            Body* owner = body1 != nullptr ? body1 : body2;
            if (owner != nullptr && !owner->m_Faulted)
            {
                char name[128];
                World::NameOwner(owner->GetOwner(), name, sizeof(name));
                LogWarning(
                    "WARNING: Physics: a contact of <%s> that is not finite or has no normal is left out",
                    name);
                owner->m_Faulted = true;
            }
            continue;
        }
        ContactJoint* joint = world.NewContactJoint();
        if (joint == nullptr)
            break;
        joint->contact.surface = surface;
        joint->contact.geom.pos = contacts[i].position;
        joint->contact.geom.normal = contacts[i].normal;
        joint->contact.geom.depth = contacts[i].depth;
        joint->contact.geom.g1 = joint->contact.geom.g2 = nullptr;
        joint->contact.fdir1 = Vector3(0.0f, 0.0f, 0.0f);
        world.AttachJoint(joint, body1, body2);
        ++made;
    }
    return made;
}

} // namespace Vesk::physics
