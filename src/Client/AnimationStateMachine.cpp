/*
 * Keeps one program-wide list of state machines, which each machine joins in its constructor and
 * leaves in its destructor. Load returns a listed machine with one more reference or makes an
 * empty one under the name, while Find only looks. The list holds plain pointers and owns nothing,
 * so a machine lives as long as its references. No lock guards the list.
 */
#include "Client/AnimationStateMachine.h"

#include "Core/Log.h"

#include <algorithm>
#include <vector>

namespace Vesk
{

namespace
{

std::vector<AnimationStateMachine*>& SharedMachines()
{
    static std::vector<AnimationStateMachine*> machines;
    return machines;
}

// A machine of a name that nothing built: its file is not read yet, so it knows no names.
class UnreadStateMachine final : public AnimationStateMachine
{
public:
    explicit UnreadStateMachine(const char* name) : AnimationStateMachine(name) {}
};

} // namespace

AnimationStateMachine::AnimationStateMachine(const char* name) : m_Name(name != nullptr ? name : "")
{
    SharedMachines().push_back(this);
}

AnimationStateMachine::~AnimationStateMachine()
{
    auto& machines = SharedMachines();
    machines.erase(std::remove(machines.begin(), machines.end(), this), machines.end());
}

AnimationStateMachine* AnimationStateMachine::Find(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // The constructor does not refuse a name already in use; of two machines with equal names the
    // one that joined first is found.
    for (AnimationStateMachine* m : SharedMachines())
        if (faststricmp(m->GetName(), name))
            return m;
    return nullptr;
}

AnimationStateMachine* AnimationStateMachine::Load(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    if (AnimationStateMachine* shared = Find(name))
    {
        shared->AddRef();
        return shared;
    }
    LogPrintf("Animation state machines are not read yet: <%s> knows no states", name);
    // No AddRef here: the new machine already carries the caller's reference. Its constructor has
    // listed it, so the next Load of this name shares it.
    return new UnreadStateMachine(name);
}

uint32_t AnimationStateMachine::GetNumShared()
{
    return uint32_t(SharedMachines().size());
}

int32_t AnimationStateMachine::FindState(const char* name) const
{
    (void)name;
    return -1;
}

int32_t AnimationStateMachine::FindStateGroup(const char* name) const
{
    (void)name;
    return -1;
}

int32_t AnimationStateMachine::FindEvent(const char* name) const
{
    (void)name;
    return -1;
}

int32_t AnimationStateMachine::FindNotify(const char* name) const
{
    (void)name;
    return -1;
}

AnimationParams& AnimationParams::Instance()
{
    static AnimationParams params;
    return params;
}

bool AnimationParams::Load(const VScriptBlock* root)
{
    // A null root also clears the mark of an earlier load.
    m_Loaded = root != nullptr;
    return m_Loaded;
}

void AnimationParams::ClearAll()
{
    m_Loaded = false;
}

} // namespace Vesk
