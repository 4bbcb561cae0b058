// Guards tell each other about the player: the exchange of two actors' records of one player
// (the known disguises first, then the better knowledge into the other record), gated by the
// actors' masks, by their sound distance and by the time since the giver learned the news.
#include "AI/actors/AI_EnemyExchange.h"

#include <cmath>
#include <limits>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_AttributesActor.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/actors/AI_SoundDistances.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/manager/AI_Template.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

// Reach in sound distance for passing on known forms: at 150 units two actors of the same form
// still share them, two of different forms do not.
constexpr float SAME_FORM_REACH = 200.0f;
constexpr float OTHER_FORM_REACH = 100.0f;
constexpr float NEAR_BY_SOUND = 100.0f;
constexpr float NEWS_TIME = 10.0f;
// Wider than the form reaches, so at 300 units the position or the loss can still pass while the
// known forms cannot.
constexpr float MERGE_REACH = 400.0f;
constexpr float GUARD_ZONE_SPEED = 35.0f;
constexpr float GUARD_ZONE_WARN_FACTOR = 3.0f;
// One room number stands for the whole outdoors, so two equal values of -1 say nothing about being
// close together; the room tests below treat it separately.
constexpr int32_t OUTDOORS = -1;

const ActorProperties& PropertiesOf(const Actor* actor)
{
    // A static fallback lets the function return a reference in every case, and Exchange can keep
    // its address in the pair without a lifetime concern.
    static const ActorProperties none;
    const ActorProperties* p = actor != nullptr ? actor->GetProperties() : nullptr;
    return p != nullptr ? *p : none;
}

// Actor a may tell actor b about the player (or say the form): b's kind is one a talks to, and
// a exchanges that kind of information.
bool MayTell(const ActorProperties& a, const ActorProperties& b, uint32_t info)
{
    // The test has a direction: with a.m_SynchronizeMask 6 and b.m_Mask 4 the first part holds for
    // a telling b, while b telling a depends on the other two masks. Callers ask once for each
    // direction.
    return (b.m_Mask & a.m_SynchronizeMask) != 0 && (a.m_SynchInfoMask & info) != 0;
}

float SoundDistance(Actor* a, Actor* b)
{
    Manager* manager = a != nullptr ? a->GetActorManagerOwner() : nullptr;
    auto* level = dynamic_cast<ISoundDistances*>(GetComponentAt(manager, COMPONENT_TACTICAL_LEVEL));
    // The level's own sound distance is preferred; the height rule distance between the two
    // positions serves when the component is absent or does not offer ISoundDistances.
    if (level != nullptr)
        return level->GetSoundDistance(a, b);
    // Infinity fails every "within reach" comparison in the callers, so a missing actor simply
    // counts as out of earshot.
    if (a == nullptr || b == nullptr)
        return std::numeric_limits<float>::infinity();
    return ActorManager::HeightRuleDistance(a->GetPositionRef(), b->GetPositionRef());
}

// News learned less than 10 s ago by a giver in another room, outdoors, or 100 units or more
// away by sound travels at the spreading speed: it has not arrived while the sound distance is
// not below (elapsed + 1) x speed.
bool NewsArrived(Actor* giver, Actor* taker, float sound, const utility::Timer& learned)
{
    // Two outdoor actors have equal room numbers, so the room comparison alone would take them for
    // neighbours; this flag makes the delay apply to them as well.
    const bool outdoors = giver->GetRoom() == OUTDOORS && taker->GetRoom() == OUTDOORS;
    const bool apart = giver->GetRoom() != taker->GetRoom() || outdoors || sound >= NEAR_BY_SOUND;
    // A stopped timer means there is no learning moment to wait for, and the news passes at once.
    // At exactly 10 s the speed test still applies.
    if (!apart || !learned.IsActive() || learned.GetTime() > NEWS_TIME)
        return true;
    // With a sound distance of 150 and a speed of 30, the news arrives once more than 4 s have
    // passed, since (4 + 1) x 30 only equals 150. The added second lets near actors hear fresh
    // news at time 0.
    return sound < (learned.GetTime() + 1.0f) * enemyinfo::SpreadSpeed(giver, taker, sound);
}

bool SameRoom(const Actor* a, const Actor* b)
{
    return a->GetRoom() != OUTDOORS && a->GetRoom() == b->GetRoom();
}

const char* NameOf(Actor* actor)
{
    const char* name = actor != nullptr ? actor->GetLogName() : nullptr;
    return name != nullptr ? name : "?";
}

} // namespace

// ---- the exchange of two records ---------------------------------------------------------------

bool EnemyInformation::Exchange(EnemyInformation* info1, EnemyInformation* info2, bool force)
{
    VESK_ASSERT_TEXT(info1 != nullptr && info2 != nullptr, "info1 != NULL && info2 != NULL");
    VESK_ASSERT_TEXT(info1 != info2, "info1 != info2");
    // The asserts only report; this test is what keeps the code below from using a null parent or
    // mixing the records of two different players.
    if (info1 == nullptr || info2 == nullptr || info1 == info2 || info1->m_pParent == nullptr ||
        info2->m_pParent == nullptr || info1->m_pParent == info2->m_pParent || info1->m_Player == nullptr ||
        info1->m_Player != info2->m_Player)
    {
        VESK_ASSERT_TEXT(false, "info1->GetPlayer() == info2->GetPlayer()");
        return false;
    }
    ExchangePair pair;
    pair.info1 = info1;
    pair.info2 = info2;
    pair.prop1 = &PropertiesOf(info1->m_pParent);
    pair.prop2 = &PropertiesOf(info2->m_pParent);
    pair.force = force;

    const auto formAndPosition = [](const EnemyInformation* r) {
        return r->HasFlag(F_KNOW_FORM) && r->HasFlag(F_KNOW_POSITION | F_MISSED);
    };
    // Taken before the two steps below, which write into the records; afterwards both sides may
    // know the same and the difference tested further down would be lost.
    const bool known1 = formAndPosition(info1);
    const bool known2 = formAndPosition(info2);
    const bool aggression1 = info1->HasFlag(F_AGGRESSION);
    const bool aggression2 = info2->HasFlag(F_AGGRESSION);

    const bool formsSynced = SyncForms(pair);
    // Forms that were just exchanged count as proof of contact, so the merge then skips its own
    // distance and delay tests. pair.force keeps the caller's value, and the guarded zone step
    // goes by that one.
    const bool changed = MergeKnowledge(pair, formsSynced || force);
    if (changed || formsSynced)
    {
        // Both records are marked even when only one of them was written.
        info1->m_bChanged = true;
        info2->m_bChanged = true;
    }
    if (known1 != known2 || aggression1 != aggression2)
    {
        // Each side that knew gets the other as its partner mark (whom to show the form to), and
        // the event condition tells its logic that the forms were exchanged.
        if (known1)
        {
            info1->m_pParent->StoreEnemyMark(Actor::EnemyMark{nullptr, info2->m_pParent, -1});
            enemyinfo::WriteBool(info1->m_pParent, 28, "EVENT_SYNCHRO_FORM", true);
        }
        if (known2)
        {
            info2->m_pParent->StoreEnemyMark(Actor::EnemyMark{nullptr, info1->m_pParent, -1});
            enemyinfo::WriteBool(info2->m_pParent, 28, "EVENT_SYNCHRO_FORM", true);
        }
    }
    return changed || formsSynced;
}

// Replaces the known forms of each record that may be told with the union of both lists. The
// record with the newer forms is the giver and decides distance and delay, but the union can flow
// in both directions.
bool EnemyInformation::SyncForms(ExchangePair& pair)
{
    EnemyInformation* info1 = pair.info1;
    EnemyInformation* info2 = pair.info2;
    Actor* actor1 = info1->m_pParent;
    Actor* actor2 = info2->m_pParent;
    if (actor1->IsWaiting() || actor2->IsWaiting())
        return false;
    const bool toInfo1 = MayTell(*pair.prop2, *pair.prop1, ActorProperties::F_SYNCH_FORM);
    const bool toInfo2 = MayTell(*pair.prop1, *pair.prop2, ActorProperties::F_SYNCH_FORM);
    if ((!toInfo1 && !toInfo2) || info1->m_dwFormsCode == info2->m_dwFormsCode)
        return false;

    // The giver is the record whose forms timer started last: with 3 s on info1 and 8 s on info2
    // it is info1. Equal running times also give info1; info2 stays the giver when only its timer
    // runs or neither does.
    EnemyInformation* giver = info2;
    const bool run1 = info1->m_FormsTimer.IsActive();
    const bool run2 = info2->m_FormsTimer.IsActive();
    if (run1 && run2)
        giver = info2->m_FormsTimer.GetTime() < info1->m_FormsTimer.GetTime() ? info2 : info1;
    else if (run1)
        giver = info1;
    EnemyInformation* older = giver == info1 ? info2 : info1;
    Actor* giverActor = giver->m_pParent;
    Actor* olderActor = older->m_pParent;

    const bool sameForm = giverActor->GetForm() == olderActor->GetForm();
    const float sound = SoundDistance(giverActor, olderActor);
    // Written as a negated "within reach" so that a distance that is not a number is refused too,
    // not just one that is too large.
    if (!(sound <= (sameForm ? SAME_FORM_REACH : OTHER_FORM_REACH)))
        return false;
    if (!NewsArrived(giverActor, olderActor, sound, giver->m_FormsTimer))
        return false;
    // The form-to-form rule for peaceful news is asked only without force, with a giver that is
    // not aggressive, and when both form numbers are valid (0 or above).
    if (!pair.force && !giver->HasFlag(F_AGGRESSION) && giverActor->GetForm() >= 0 && olderActor->GetForm() >= 0 &&
        !enemyinfo::FormHearsPeacefulNews(giverActor->GetManager(), giverActor->GetForm(), olderActor->GetForm()))
        return false;

    // The sorted union; a form both know keeps info1's pair.
    BufArray<KnownForm, 4> united;
    // Needs both lists sorted by formId. With {2, 5} and {2, 7}, the first step takes info1's 2
    // and moves j past info2's 2, then 5 and 7 follow, giving {2, 5, 7}.
    uint32_t i = 0;
    uint32_t j = 0;
    while (i < info1->m_KnownForms.Size() || j < info2->m_KnownForms.Size())
    {
        if (j >= info2->m_KnownForms.Size() ||
            (i < info1->m_KnownForms.Size() && info1->m_KnownForms[i].formId <= info2->m_KnownForms[j].formId))
        {
            if (j < info2->m_KnownForms.Size() && info1->m_KnownForms[i].formId == info2->m_KnownForms[j].formId)
                ++j;
            united.PushBack(info1->m_KnownForms[i++]);
        }
        else
            united.PushBack(info2->m_KnownForms[j++]);
    }

    // Both states are read before either list is replaced, so the second block still judges by
    // what info1 knew before this exchange.
    const bool knew1 = info1->HasFlag(F_KNOW_FORM);
    const bool knew2 = info2->HasFlag(F_KNOW_FORM);
    if (toInfo1)
    {
        info1->m_KnownForms = united;
        info1->UpdateFormKnowledge();
        if (!knew1 && knew2)
            enemyinfo::SpeakVoice(actor1, enemyinfo::VOICE_LEARNED_FORM, nullptr);
    }
    if (toInfo2)
    {
        info2->m_KnownForms = united;
        info2->UpdateFormKnowledge();
        if (!knew2 && knew1)
            enemyinfo::SpeakVoice(actor2, enemyinfo::VOICE_LEARNED_FORM, nullptr);
    }
    // The receiving side now holds fresh news: its timer runs from this moment, so passing the
    // forms on to a third guard is subject to the spreading delay again.
    older->m_FormsTimer.Start();
    VESK_ASSERT_TEXT(!(toInfo1 && toInfo2) || info1->m_dwFormsCode == info2->m_dwFormsCode,
                     "(bCanSayFormTo1 && bCanSayFormTo2) ? (info1->m_dwFormsCode == info2->m_dwFormsCode) : true");
    return toInfo1 ? true : toInfo2;
}

// Picks the record with the better knowledge as source: the higher mark, then the more recent
// timer, then single flags. The result is false when there is no source or when the source may not
// tell the other; the worse record is never used instead. The pointers may be null on false, so
// callers must test the result first.
bool EnemyInformation::SelectSource(const ExchangePair& pair, EnemyInformation** source, EnemyInformation** dest,
                                    bool* allowed)
{
    EnemyInformation* info1 = pair.info1;
    EnemyInformation* info2 = pair.info2;
    const bool allowed12 = MayTell(*pair.prop1, *pair.prop2, ActorProperties::F_SYNCH_PLAYER_INFO);
    const bool allowed21 = MayTell(*pair.prop2, *pair.prop1, ActorProperties::F_SYNCH_PLAYER_INFO);
    const auto choose = [&](EnemyInformation* from) {
        *source = from;
        *dest = from == info1 ? info2 : info1;
        *allowed = from == info1 ? allowed12 : allowed21;
        return *allowed;
    };
    *source = nullptr;
    *dest = nullptr;
    *allowed = false;
    const int32_t m1 = info1->GetMark();
    const int32_t m2 = info2->GetMark();
    if (m1 != m2)
        return choose(m1 > m2 ? info1 : info2);
    if (m1 == 7 || m1 == 15)
        return false;
    const bool bothPosition = info1->HasFlag(F_KNOW_POSITION) && info2->HasFlag(F_KNOW_POSITION);
    const bool bothMissed = info1->HasFlag(F_MISSED) && info2->HasFlag(F_MISSED);
    if (bothPosition || bothMissed)
    {
        // When both know the position, its timers decide, even if both also have the loss flag.
        const utility::Timer& t1 = bothPosition ? info1->m_KnowEnemyPositionTimer : info1->m_MissedTimer;
        const utility::Timer& t2 = bothPosition ? info2->m_KnowEnemyPositionTimer : info2->m_MissedTimer;
        // A stopped timer counts as infinitely old. Times of 4 s and 9 s choose info1; equal
        // times, or two stopped timers, choose info2.
        const float e1 = t1.IsActive() ? t1.GetTime() : std::numeric_limits<float>::infinity();
        const float e2 = t2.IsActive() ? t2.GetTime() : std::numeric_limits<float>::infinity();
        return choose(e1 < e2 ? info1 : info2);
    }
    if (info2->HasFlag(F_MISSED) || (info2->HasFlag(F_WAS_AT_GUARD_ZONE) && !info1->HasFlag(F_WAS_AT_GUARD_ZONE)))
        return choose(info2);
    return false;
}

// Copies what the source knows better into dest and writes nothing into the source's knowledge.
// The force parameter skips distance and delay only; permission and the waiting test on the source
// still hold.
bool EnemyInformation::MergeKnowledge(ExchangePair& pair, bool force)
{
    EnemyInformation* source = nullptr;
    EnemyInformation* dest = nullptr;
    bool allowed = false;
    if (!SelectSource(pair, &source, &dest, &allowed))
        return false;
    Actor* from = source->m_pParent;
    Actor* to = dest->m_pParent;
    if (from->IsWaiting())
        return false;
    // Computed under force as well, because the guarded zone step at the end needs it.
    const float sound = SoundDistance(from, to);
    if (!force)
    {
        if (!(sound <= MERGE_REACH))
            return false;
        if (!NewsArrived(from, to, sound, source->m_MarkTimer))
            return false;
    }
    // Must come before the flags are written: the voices stay silent once dest knows the position,
    // which the merge below may set.
    PlayInformVoices(source, dest);
    // Kept to detect at the end whether the copied knowledge has raised dest's mark.
    const int32_t destMark = dest->GetMark();
    bool changed = false;

    // The loss (never passed on from report).
    if (source->HasFlag(F_MISSED) && !source->HasFlag(F_MISSED_INFO) && !dest->HasFlag(F_SEE))
    {
        const bool destMissed = dest->HasFlag(F_MISSED);
        // Set ahead of the timer test, which reads this flag. It also stops dest from passing the
        // loss on as its own.
        if (!destMissed)
            dest->m_dwFlags |= F_MISSED_INFO;
        if (source->m_MissedTimer.IsActive() &&
            (!dest->m_MissedTimer.IsActive() ||
             (dest->HasFlag(F_MISSED_INFO) && source->m_MissedTimer.GetTime() > dest->m_MissedTimer.GetTime())))
            dest->m_MissedTimer = source->m_MissedTimer;
        if (!destMissed)
        {
            dest->m_dwFlags |= F_MISSED;
            changed = true;
        }
    }
    // The last location.
    if (source->m_LastLocationTimer.IsActive() &&
        (!dest->m_LastLocationTimer.IsActive() ||
         dest->m_LastLocationTimer.GetTime() > source->m_LastLocationTimer.GetTime()))
    {
        VESK_ASSERT_TEXT(source->m_vLastEnemyLocation.IsSet(), "source->m_vLastEnemyLocation.GetBool() != false");
        VESK_ASSERT_TEXT(source->m_vLastEnemyDirection.IsSet(), "source->m_vLastEnemyDirection.GetBool() != false");
        // Location, direction, room and timer move together, so the age always belongs to the
        // place it describes. They are taken only if dest has no running timer or an older one: 9
        // s against the source's 4 s.
        if (source->m_vLastEnemyLocation.IsSet() && source->m_vLastEnemyDirection.IsSet())
        {
            dest->m_vLastEnemyLocation = source->m_vLastEnemyLocation;
            dest->m_vLastEnemyDirection = source->m_vLastEnemyDirection;
            dest->m_dwLastEnemyRoom = source->m_dwLastEnemyRoom;
            dest->m_LastLocationTimer = source->m_LastLocationTimer;
        }
    }
    // The position, known first-hand by the source.
    if (source->HasFlag(F_KNOW_POSITION) && !source->HasFlag(F_KNOW_POSITION_THINK | F_KNOW_POSITION_INFO))
    {
        if (dest->HasFlag(F_KNOW_POSITION))
        {
            // The smaller elapsed time wins, so a report never makes dest's knowledge older than
            // it was.
            if (dest->m_KnowEnemyPositionTimer.GetTime() > source->m_KnowEnemyPositionTimer.GetTime())
                dest->m_KnowEnemyPositionTimer = source->m_KnowEnemyPositionTimer;
            if (dest->HasFlag(F_KNOW_POSITION_THINK))
            {
                // An assumed position becomes a reported one. Either flag keeps dest from serving
                // as a first-hand source above, so a reported position is not handed on again.
                dest->m_dwFlags = (dest->m_dwFlags & ~F_KNOW_POSITION_THINK) | F_KNOW_POSITION_INFO;
                changed = true;
            }
        }
        else
        {
            dest->m_dwFlags |= F_KNOW_POSITION | F_KNOW_POSITION_INFO;
            dest->m_KnowEnemyPositionTimer = source->m_KnowEnemyPositionTimer;
            changed = true;
        }
    }
    if (dest->GetMark() > destMark)
    {
        // This timer is what the delay test reads when dest later becomes the source, so the news
        // starts spreading anew from here.
        dest->m_MarkTimer.Start();
        changed = true;
    }
    if (dest->HasFlag(F_NEUTRALIZED) != source->HasFlag(F_NEUTRALIZED))
    {
        // Works in both directions: the flag is set or cleared to match the source.
        dest->SetNeutralized(source->HasFlag(F_NEUTRALIZED));
        changed = true;
    }
    const bool bothKnowForm = source->HasFlag(F_KNOW_FORM) && dest->HasFlag(F_KNOW_FORM);
    if (bothKnowForm && dest->HasFlag(F_AGGRESSION) != source->HasFlag(F_AGGRESSION))
        dest->SetAggression(source->HasFlag(F_AGGRESSION));
    if (bothKnowForm)
        dest->m_KnowFormTimer = source->m_KnowFormTimer;
    // The guarded zone: its news spreads at 35 units a second (three times that while the
    // source's warning runs).
    if (source->HasFlag(F_WAS_AT_GUARD_ZONE) && !dest->HasFlag(F_WAS_AT_GUARD_ZONE) &&
        (from->GetForm() == to->GetForm() || pair.force) && source->m_GuardTerritoryTimer.IsActive())
    {
        // After 4 s the news reaches 140 units, or 420 while the warning runs. An actor 150 units
        // away therefore hears it at that moment only with the warning.
        float reach = source->m_GuardTerritoryTimer.GetTime() * GUARD_ZONE_SPEED;
        if (source->m_WarnTimer.IsActive())
            reach *= GUARD_ZONE_WARN_FACTOR;
        // pair.force replaces the need for a shared room or nearness, but not the spreading
        // distance, which must still exceed the sound distance.
        if ((SameRoom(from, to) || sound < NEAR_BY_SOUND || pair.force) && sound < reach)
        {
            dest->m_dwFlags |= F_WAS_AT_GUARD_ZONE;
            // dest becomes a new origin with its own time from zero, and with its warning stopped
            // it spreads at the plain speed.
            dest->m_GuardTerritoryTimer.Start();
            dest->m_WarnTimer.Stop();
            changed = true;
        }
    }
    source->AssertTimerInvariants();
    dest->AssertTimerInvariants();
    return changed;
}

// Speaks only if the source knows the form and the listener lacks the position. The three tests
// are independent, so one call can request several voices.
void EnemyInformation::PlayInformVoices(EnemyInformation* source, EnemyInformation* dest)
{
    if (!source->HasFlag(F_KNOW_FORM) || dest->HasFlag(F_KNOW_POSITION))
        return;
    Actor* listener = dest->m_pParent;
    if (source->HasFlag(F_SEE))
        enemyinfo::SpeakVoice(source->m_pParent, enemyinfo::VOICE_INFORM_SEE, listener);
    if (source->HasFlag(F_MISSED))
        enemyinfo::SpeakVoice(source->m_pParent, enemyinfo::VOICE_INFORM_MISSED, listener);
    if (source->HasFlag(F_KNOW_POSITION))
        enemyinfo::SpeakVoice(source->m_pParent, enemyinfo::VOICE_INFORM_POSITION, listener);
}

// ---- the actor's side ------------------------------------------------------------------------------

namespace enemyinfo
{

// Scales the configured speed by straight distance over sound distance, so detours slow the news:
// 50 units straight and 100 by sound give half the speed. The outdoor setting needs both actors
// outdoors. Neither actor may be null.
float SpreadSpeed(Actor* a, Actor* b, float sound)
{
    const float straight = ActorManager::HeightRuleDistance(a->GetPositionRef(), b->GetPositionRef());
    // Actors at one spot (a sound distance of 0) take the full speed; no sound way, none.
    float ratio = 1.0f;
    if (sound > 0.0f)
        ratio = std::isfinite(sound) ? straight / sound : 0.0f;
    const ActorAttributes& settings = ActorSettings();
    const bool outdoors = a->GetRoom() == OUTDOORS && b->GetRoom() == OUTDOORS;
    return ratio * (outdoors ? settings.InformationSynchronizeSpeedOutdoor : settings.InformationSynchronizeSpeedIndoor);
}

bool ExchangeInformation(Actor* first, Actor* second, bool force)
{
    if (first == nullptr || second == nullptr || first == second)
        return false;
    const ActorProperties& p1 = PropertiesOf(first);
    const ActorProperties& p2 = PropertiesOf(second);
    // One permitted direction is enough to go on; which record may be written is decided
    // separately for forms and for player knowledge.
    const bool talk = (p2.m_Mask & p1.m_SynchronizeMask) != 0 || (p1.m_Mask & p2.m_SynchronizeMask) != 0;
    const uint32_t keptOut = Actor::F_SLEEPING;
    if (!talk || (first->GetActorFlags() & keptOut) != 0 || (second->GetActorFlags() & keptOut) != 0)
        return false;
    bool changed = false;
    for (uint32_t k = 0; k < Actor::MAX_PLAYERS; ++k)
    {
        EnemyInformation* info1 = first->GetEnemyInfo(k);
        EnemyInformation* info2 = second->GetEnemyInfo(k);
        // Slots that are empty or hold different players are skipped here, before Exchange would
        // raise its asserts on them.
        if (info1 == nullptr || info2 == nullptr || info1->GetPlayer() == nullptr ||
            info1->GetPlayer() != info2->GetPlayer())
            continue;
        const bool knew1 = info1->KnowEnemyPosition();
        const bool knew2 = info2->KnowEnemyPosition();
        // Exchange stands first in the condition so that it runs for every player; with changed in
        // front, the first success would skip the remaining ones.
        changed = EnemyInformation::Exchange(info1, info2, force) || changed;
        const uint32_t told = EnemyInformation::F_KNOW_POSITION | EnemyInformation::F_KNOW_POSITION_INFO;
        // Both bits must be set, so the line is logged for a position gained by report and not for
        // one the actor found itself.
        if (!knew2 && (info2->GetFlags() & told) == told)
            LogPrintf("AI: %s learns the player's position from %s", NameOf(second), NameOf(first));
        if (!knew1 && (info1->GetFlags() & told) == told)
            LogPrintf("AI: %s learns the player's position from %s", NameOf(first), NameOf(second));
    }
    return changed;
}

} // namespace enemyinfo

} // namespace Vesk::kavrel::ai
