// An actor speaks through whatever voice player the sound system's slot holds: it plays, stops
// and owns its voices there; a slot that holds another kind of component leaves it silent.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/actors/AI_VoicePlayer.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/perception/AI_SoundSystem.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/tests/AITestData.h"
#include "Client/characters/BaseCombatActor.h"

namespace Vesk::kavrel::ai
{
namespace
{

// A component of the sound system's class that plays no voices.
class Silent : public IComponent
{
public:
    using IComponent::IComponent;
    uint32_t GetClassId() const override { return COMPONENT_SOUND_SYSTEM; }
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }
};

// A voice player that writes down what it is asked: voice "Speak" is id 3, every play gets the
// handle 40 + the voice id.
class Recorder : public IComponent, public sound::IVoicePlayer
{
public:
    using IComponent::IComponent;
    uint32_t GetClassId() const override { return COMPONENT_SOUND_SYSTEM; }
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }

    VoiceTemplate* GetTemplate(const char* name) override
    {
        calls.push_back(std::string("template ") + name);
        return templ;
    }
    // Only the exact name "Speak" is known. Every other name gets -1, which is how the last step
    // of the second test comes to play nothing.
    int32_t FindVoiceId(const char* name) const override { return std::string(name) == "Speak" ? 3 : -1; }
    int32_t PlayVoice(VoiceTemplate*, uint32_t voiceId, Actor*, bool, Actor*) override
    {
        // Only the voice id is written down. The template, the actors and the flag passed along
        // are left out of the record, so no test here checks them.
        calls.push_back("play " + std::to_string(voiceId));
        // Voice 3 gives handle 43 and voice 55 gives handle 95, so a handle in the record shows
        // which voice it came from.
        return int32_t(40 + voiceId);
    }
    void StopVoice(int32_t handle, Actor* owner) override
    {
        // The owner pointer is reduced to a word: "owned" when an actor was passed, "level" when
        // it was null.
        calls.push_back("stop " + std::to_string(handle) + (owner != nullptr ? " owned" : " level"));
    }
    void BindVoiceOwner(int32_t handle, Actor*) override { calls.push_back("bind " + std::to_string(handle)); }
    void SetSampleTypeMask(uint32_t mask) override { calls.push_back("mask " + std::to_string(mask)); }
    void SetCustomSample(const char* name) override { calls.push_back(std::string("custom ") + name); }
    bool SetConferenceSample(const char* text) override
    {
        calls.push_back(std::string("conference ") + text);
        return true;
    }

    VoiceTemplate* templ = nullptr;
    std::vector<std::string> calls;
};

// Builds the chosen class for the sound system's slot and leaves the other components to the base
// factory, so the actor under test runs among the components it makes.
template <class Voices> class VoiceFactory : public ComponentFactory
{
public:
    IComponent* CreateComponent(Manager* manager, uint32_t classId) override
    {
        if (classId == COMPONENT_SOUND_SYSTEM)
            return new Voices(manager);
        return ComponentFactory::CreateComponent(manager, classId);
    }
};

// Builds a manager around one actor, with the sound system's slot filled by the class given as
// Voices. The two aliases below the fixture choose the silent or the recording one.
template <class Voices> class VoiceSlotTest : public testkit::AIDataTest
{
protected:
    void SetUp() override
    {
        AIDataTest::SetUp();
        // The timers are reached through static calls rather than through the manager, so they are
        // reset for each test before the clock is set and the manager is built.
        utility::Timer::ResetConnectedTimers();
        utility::Timer::SyncConnectedTimers();
        SetAITime(100.0f);
        SetAITimeStep(0.05f);
        // The manager is given the factory's address. The factory is therefore a member declared
        // before the manager, so it is destroyed after it.
        manager = std::make_unique<Manager>(&factory);
        ASSERT_TRUE(manager->GetComponent<ConditionsSystem>()->Initialize());
        manager->GetComponent<TaskSystemManager>()->Initialize();
        ASSERT_TRUE(manager->GetComponent<ActorPropertiesManager>()->Initialize());
        manager->GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
        IActor* made = manager->CreateActor(&client, nullptr);
        // The link from the client to its AI actor is set by hand, since the test makes the actor
        // directly through the manager.
        client.m_AIActor = made;
        actor = dynamic_cast<Actor*>(made);
        ASSERT_NE(actor, nullptr);
        // The cast proves that the slot really holds the test's component. Without it a factory
        // that was not asked would go unnoticed.
        voices = dynamic_cast<Voices*>(manager->GetComponentSlot(COMPONENT_SOUND_SYSTEM));
        ASSERT_NE(voices, nullptr);
    }
    void TearDown() override
    {
        // Actors are removed while the manager still exists. Index 0 is taken each time because
        // the list gets shorter with every removal.
        if (ActorManager* actors = manager->GetComponent<ActorManager>())
            while (actors->NumActors() > 0)
                actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        manager.reset();
        SetAITime(0.0f);
        AIDataTest::TearDown();
    }

    VoiceFactory<Voices> factory;
    std::unique_ptr<Manager> manager;
    BaseCombatActor client;
    Actor* actor = nullptr;
    Voices* voices = nullptr;
    VoiceTemplate guard{"guard"};
};

using SilentSlotTest = VoiceSlotTest<Silent>;
using RecorderSlotTest = VoiceSlotTest<Recorder>;

TEST_F(SilentSlotTest, AnActorWhoseSoundSlotHoldsNoVoicePlayerSaysNothing)
{
    actor->SetupVoiceTemplate("guard");
    EXPECT_EQ(actor->GetVoiceTemplate(), nullptr);
    // A template is offered directly, so the refusals below test the missing player and not just a
    // failed template lookup.
    actor->SetVoiceTemplate(&guard);
    EXPECT_EQ(actor->HandleVoice(0, nullptr, static_cast<const char*>(nullptr), true), -1);
    EXPECT_EQ(actor->PlayCustomVoice("@Speak"), -1);
    EXPECT_EQ(actor->PlayCustomVoice("%Radio"), -1);
    EXPECT_EQ(sound::SpeakVoice(actor, "Speak"), -1);
    EXPECT_EQ(actor->GetVoiceHandle(), -1);
    EXPECT_EQ(actor->GetVoiceOwner(), uint32_t(Actor::VOICE_OWNER_NONE));
}

TEST_F(RecorderSlotTest, AnActorPlaysOwnsAndStopsItsVoicesThroughTheSlotsVoicePlayer)
{
    // The recorder must know the template before SetupVoiceTemplate asks for it, since GetTemplate
    // returns whatever this field holds at that moment.
    voices->templ = &guard;
    actor->SetupVoiceTemplate("guard");
    EXPECT_EQ(actor->GetVoiceTemplate(), &guard);

    // A voice of the template by name, with its sample types: the actor owns the effect.
    EXPECT_EQ(actor->PlayCustomVoice("@Speak:6"), 43);
    EXPECT_EQ(actor->GetVoiceHandle(), 43);
    EXPECT_EQ(actor->GetVoiceOwner(), uint32_t(Actor::VOICE_OWNER_SELF));
    EXPECT_EQ(actor->GetVoiceId(), 3);
    // Stops the running voice. The record gets "stop 43 owned", so the actor passed itself as the
    // owner.
    actor->HandleVoice(-1, nullptr, static_cast<const char*>(nullptr), false);
    // Within a second of it the actor says no other voice.
    EXPECT_EQ(actor->PlayCustomVoice("%Radio"), -1);
    // Moves the clock 1.5 seconds on, past the one-second pause, so that the same request is now
    // accepted.
    SetAITime(GetAITime() + 1.5f);
    // The custom voice is the level's sound: named, played, never bound to the actor.
    EXPECT_EQ(actor->PlayCustomVoice("%Radio"), 40 + int32_t(sound::VID_CUSTOM));
    EXPECT_EQ(actor->GetVoiceOwner(), uint32_t(Actor::VOICE_OWNER_LEVEL));
    actor->HandleVoice(-1, nullptr, static_cast<const char*>(nullptr), false);
    // An unknown name says nothing.
    EXPECT_EQ(sound::SpeakVoice(actor, "Nothing"), -1);

    // The whole record in order. The refused "%Radio" and the unknown "Nothing" leave no entry,
    // and the custom voice has no "bind" between its "play 55" and its stop.
    const std::vector<std::string> expected = {
        "template guard", "mask 6", "play 3", "bind 43", "stop 43 owned", "custom Radio", "play 55", "stop 95 level",
    };
    EXPECT_EQ(voices->calls, expected);
}

} // namespace
} // namespace Vesk::kavrel::ai
