/*
 * Plays a looping walk on the figure and lays a timed wave over it, using an animator read from
 * the character configuration. The constructor looks up its blenders and animations by name, binds
 * one container per blender to the model and starts the walk on both blenders. Step then starts a
 * wave when one is due, advances the context and writes the blend into the model. Notifications
 * attached to the walk come back through OnEvent, which counts them and calls the listener. Step
 * does nothing unless the constructor got past every early return and set m_Ready.
 */
#include "game/tests/showcase/FigureAnimation.h"

#include "Core/Log.h"

namespace Vesk::kavrel
{
namespace
{

constexpr const char* kFigureModel = "models\\figure.vmf";
constexpr const char* kCharacter = "models\\figure_character.veskvs";
// Notification ids of the footsteps, and their frames in the walk cycle.
constexpr int32_t kLeftStep = 1, kRightStep = 2;
constexpr float kLeftFrame = 6.0f, kRightFrame = 18.0f;
constexpr float kWaveFade = 0.3f;

} // namespace

FigureAnimation::FigureAnimation(VmfModelContext* figure) : m_Figure(figure != nullptr ? figure : &m_Own)
{
    // An instance that already holds a model is used as it stands, so Load runs only for an empty
    // one, such as m_Own.
    if (m_Figure->GetModel() == nullptr && !m_Figure->Load(kFigureModel, 0))
    {
        LogPrintf("WARNING: Figure animation: the model <%s> does not load; no figure is animated", kFigureModel);
        return;
    }
    const VScriptBlock* block = m_Config.Load(kCharacter) ? m_Config.GetBlock("animator") : nullptr;
    if (block == nullptr)
    {
        LogPrintf("WARNING: Figure animation: <%s> holds no animator; the figure is not animated", kCharacter);
        return;
    }
    m_Animator.Load(block);
    m_Body = m_Animator.FindBlender("body");
    m_Upper = m_Animator.FindBlender("upper");
    m_Walk = m_Animator.FindAnimation("walk");
    m_Wave = m_Animator.FindAnimation("wave");
    if (m_Body < 0 || m_Upper < 0 || m_Walk < 0 || m_Wave < 0)
    {
        LogPrintf("WARNING: Figure animation: <%s> lacks the body, upper body, walk or wave", kCharacter);
        return;
    }
    // Containers are indexed by blender number, and the same array goes to InitializeContext and
    // to every Apply.
    m_Containers = std::make_unique<VmfAnimator::BlenderContainer[]>(size_t(m_Animator.GetNumBlenders()));
    for (int32_t b = 0; b < m_Animator.GetNumBlenders(); ++b)
        if (m_Animator.GetBlender(b).InitContainers(m_Containers[size_t(b)]))
            m_Animator.GetBlender(b).SetupContainer(m_Figure->GetModel(), m_Containers[size_t(b)]);
    // The steps are linked through their last field and the walk points at the first one, so the
    // array must stay in place. The deleted copy operations keep these links and the callback's
    // this pointer valid.
    m_Steps[0] = {kLeftStep, m_Body, kLeftFrame, &m_Steps[1]};
    m_Steps[1] = {kRightStep, m_Body, kRightFrame, nullptr};
    m_Animator.GetAnimation(m_Walk).m_ForwardNotify = m_Steps;
    if (!m_Animator.InitializeContext(m_Context, m_Containers.get(), true))
        return;
    m_Context.SetEventCallback(OnEvent, this);
    m_Context.PlayAnimation(m_Body, m_Walk, 0.0f, 0);
    m_Context.PlayAnimation(m_Upper, m_Walk, 0.0f, VmfAnimator::Context::PLAY_SYNCHRONIZE);
    m_Ready = true;
    LogPrintf("Figure animation: %d blenders, %d animations; the walk loops, a wave every %.0f s", m_Animator.GetNumBlenders(),
              m_Animator.GetNumAnims(), double(kWaveEvery));
}

FigureAnimation::~FigureAnimation()
{
    if (m_Ready)
        LogPrintf("Figure animation: %d footsteps, %d waves", m_Footsteps, m_Waves);
    m_Context.ClearAll();
}

void FigureAnimation::OnEvent(VmfAnimator::Context*, int32_t id, int32_t, float past, void* user)
{
    // user is the pointer given to SetEventCallback. The count rises before the listener runs, so
    // Footsteps() called from there already includes this step.
    auto* self = static_cast<FigureAnimation*>(user);
    ++self->m_Footsteps;
    LogPrintf("Figure: %s footstep (%.2f frames ago)", id == kLeftStep ? "left" : "right", double(past));
    if (self->m_OnFootstep)
        self->m_OnFootstep(id == kLeftStep);
}

void FigureAnimation::Step(float dt)
{
    if (!m_Ready)
        return;
    m_SinceWave += dt;
    if (m_SinceWave >= kWaveEvery)
    {
        // The timer drops its remainder. With frames of 0.4 s a wave starts on every eighth frame,
        // at 3.2 s, and a single 10 s frame starts one wave, not three.
        m_SinceWave = 0.0f;
        ++m_Waves;
        // The wave fades in over the walk and, at its end, hands channel 1 back to the walk.
        m_Context.PlayAnimationWithTransition(m_Upper, m_Wave, kWaveFade, 0, m_Walk, kWaveFade,
                                              VmfAnimator::Context::PLAY_SYNCHRONIZE, 1);
        LogPrintf("Figure: wave %d", m_Waves);
    }
    // Advancing before Apply makes the pose written belong to the end of this frame, including a
    // wave started just above.
    m_Context.Update(dt);
    m_Figure->ResetTrackState();
    m_Context.Apply(m_Containers.get(), m_Figure->GetModel());
    m_Figure->SetRestPose();
}

} // namespace Vesk::kavrel
