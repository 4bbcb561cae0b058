// The demo figure's files and the plainest template that stands it up: what the character tests
// and the character record fuzz target build their characters from.
#pragma once

#include <cstring>

#include "Client/objects/AnimationStateMachine.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/app/BaseClassTemplate.h"
#include "mesh/MeshDemo.h"
#include "mesh/StateMachineWriters.h"
#include "objects/ActorWriters.h"

namespace Vesk::test
{

// Adds the figure's skeleton, machine and (unless left out) model through add(path, bytes).
template <class AddFile> void AddDemoFigureFiles(AddFile&& add, bool withModel = true)
{
    add(writers::kDemoFigurePath, writers::SkeletonFile(writers::DemoFigure()));
    if (withModel)
        add(writers::kDemoFigureModelPath, writers::DemoFigureModel());
    add(writers::kDemoFigureMachinePath, writers::StateMachineFile(writers::DemoFigureMachineDesc()));
}

// The figure's files, the characters' model the templates name, the props' model, and the demo's
// actor and weapon templates loaded from the files they are written to; false when a template
// file did not load.
template <class AddFile> bool LoadDemoCombatTemplates(AddFile&& add)
{
    AddDemoFigureFiles(add);
    add(writers::kDemoCharacterModelPath, writers::DemoCharacterModel());
    add("models\\prop.vmf", writers::DemoCrateModel());
    for (const auto& files : {objwriters::ActorDemoFiles(), objwriters::WeaponDemoFiles()})
        for (const objwriters::ObjectDemoFile& f : files)
        {
            add(f.path, f.bytes);
            if (!kavrel::BaseTemplateManager::LoadTemplateFile(kavrel::BaseTemplateManager::kOwnerBase,
                                                               f.path.c_str()))
                return false;
        }
    return true;
}

// The figure's model and machine, the idle state alone, the stand and crouch groups 0 and 1, and
// no events or notifies; false when the machine did not load.
inline bool SetUpWalkerTemplate(kavrel::BaseActorTemplate& t, const char* name = "Walker")
{
    t.SetName(name);
    t.m_Model = writers::kDemoFigureModelPath;
    t.m_StateMachine = AnimationStateMachine::Load(writers::kDemoFigureMachinePath);
    std::memset(t.m_States, 255, sizeof(t.m_States));
    t.m_States[kavrel::BaseActorTemplate::ST_IDLE] = writers::kStIdle;
    t.m_StateGroups[kavrel::BaseActorTemplate::SG_STAND] = 0;
    t.m_StateGroups[kavrel::BaseActorTemplate::SG_CROUCH] = 1;
    std::memset(t.m_Events, 255, sizeof(t.m_Events));
    std::memset(t.m_Notifys, 255, sizeof(t.m_Notifys));
    return t.m_StateMachine != nullptr;
}

} // namespace Vesk::test
