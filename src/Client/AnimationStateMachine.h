// Animation state machines and the program-wide animation parameters, as the object templates
// see them: a machine shared by name, whose states, state groups, events and notifies are found
// by name once and used as numbers afterwards.
//
// Not yet: the machines' own files are not read, so a machine loaded by name is an empty one whose
// look-ups find nothing, and the parameter sets are not read either. A machine built in code (the
// tests' machines) joins the shared list and is found by its name.
#pragma once

#include <cstdint>

#include "Core/BufString.h"
#include "Core/RefClass.h"

namespace Vesk
{

class VmfAnimator;
class VScriptBlock;

class AnimationStateMachine : public RefClass
{
public:
    // The shared machine of that name (ASCII case folded), with a reference for the caller; an
    // unknown name makes a new machine under it. Null for a null or empty name.
    static AnimationStateMachine* Load(const char* name);
    // The shared machine of that name, without a reference, or null.
    static AnimationStateMachine* Find(const char* name);
    static uint32_t GetNumShared();

    const char* GetName() const { return m_Name.Get(); }

    // Index of the state, state group, event or notify of that name (ASCII case folded), or -1.
    virtual int32_t FindState(const char* name) const;
    virtual int32_t FindStateGroup(const char* name) const;
    virtual int32_t FindEvent(const char* name) const;
    virtual int32_t FindNotify(const char* name) const;
    // The animator whose blenders the machine drives, or null.
    virtual const VmfAnimator* GetAnimator() const { return nullptr; }

protected:
    // Joins the shared list under the name; the creator holds the first reference, and the last
    // reference released takes the machine out of the list.
    explicit AnimationStateMachine(const char* name);
    ~AnimationStateMachine() override;

private:
    BufString<32, 0> m_Name;
};

class AnimationParams
{
public:
    static AnimationParams& Instance();

    // Takes the parameter sets of a file's root block. Not yet: the sets are not read; true when
    // there is a block.
    bool Load(const VScriptBlock* root);
    // Frees every parameter set.
    void ClearAll();

    bool IsLoaded() const { return m_Loaded; }

private:
    bool m_Loaded = false;
};

} // namespace Vesk
