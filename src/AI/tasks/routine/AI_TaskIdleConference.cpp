// The idle task's conversations: finding and joining a conference, the walk to the member's
// speak point (STATE_PREPARE_CONFERENCE), the talk itself (STATE_CONFERENCE) with its speaker,
// phrases, replies through the template's conference logic, the played-node masks and the end,
// and leaving it. Members reach each other's idle tasks through their NPCs' current tasks, all on
// the AI thread.
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/perception/AI_ConferenceAnalyzer.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_SoundSystem.h"
#include "AI/tasks/routine/AI_TaskIdle.h"
#include "AI/tasks/AI_TaskManager.h"
#include "Core/AssertText.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

namespace
{

using Conference = ConferentionAnalyzer::Conference;
using Template = ConferentionAnalyzer::Template;

// The quotient is exactly 1.0 when Rand() returns 32767, so a caller that turns it into an index
// must scale it below one first, as NewSpeaker does.
float Uniform()
{
    return float(Rand()) / 32767.0f;
}

// The cast is unchecked and relies on CLASS_ID naming the analyzer's own component. A null actor
// gives null, and the callers test for that before they use the result.
ConferentionAnalyzer* AnalyzerOf(const Actor* actor)
{
    return actor != nullptr ? static_cast<ConferentionAnalyzer*>(
                                  GetComponentAt(actor->GetManager(), ConferentionAnalyzer::CLASS_ID))
                            : nullptr;
}

// Members can stay listed while inactive, so group size is counted here and not taken from
// Members.Size().
int32_t ActiveMembers(const Conference& info)
{
    int32_t n = 0;
    for (int32_t i = 0; i < info.Members.Size(); ++i)
        n += info.Members[i].bActive ? 1 : 0;
    return n;
}

// The template's query: the asker is the speaker (start nodes), in a small group of fewer than
// three active members or not.
uint32_t StartQuery(const Conference& info)
{
    // Two active members give the small-group bit and three do not. The speaker and male bits are
    // set in every query.
    return ConferentionAnalyzer::QUERY_SPEAKER | ConferentionAnalyzer::QUERY_MALE |
           (ActiveMembers(info) < 3 ? ConferentionAnalyzer::QUERY_SMALL_GROUP : 0u);
}

} // namespace

// The conversation steps over one member's idle task and its fellow members' ones.
struct TaskIdle::Conversation
{
    // The idle task of a fellow member: an NPC other than this one whose current task is this
    // one's and is checked to be an idle task.
    static TaskIdle* Comrade(TaskIdle& self, Actor* other)
    {
        // The actor's own task is refused as well, so code that must include it goes through
        // MemberIdle. The shared-task test comes before FromComrade, which is reached only for
        // actors that run this same task.
        Actor* parent = self.GetParent();
        if (other == nullptr || other == parent || parent == nullptr || other->GetCurrentTask() == nullptr ||
            parent->GetCurrentTask() == nullptr || !parent->HasSameCurrentTask(other))
            return nullptr;
        return TaskIdle::FromComrade(other);
    }

    // RF_INVITED covers the time between being put into a conference by another member's Join and
    // entering one of the two conference states.
    static bool IsEngaged(const TaskIdle& idle)
    {
        return (idle.m_RunFlags & RF_INVITED) != 0 || idle.GetState() == STATE_CONFERENCE ||
               idle.GetState() == STATE_PREPARE_CONFERENCE;
    }

    // Whether the task may take part in the conference: the conference interval passed (or it
    // talks already) and it does not smoke.
    static bool MayJoin(const TaskIdle& idle)
    {
        return (idle.GetState() == STATE_CONFERENCE || idle.CanEnterState(STATE_CONFERENCE, idle.m_fConferenceInterval)) &&
               idle.GetState() != STATE_SMOKING;
    }

    // The first conference the NPC is listed in, when enough of its members can talk; the members
    // that can join are written to out.
    static Conference* Find(TaskIdle& self, Actor** out, int32_t* count)
    {
        *count = 0;
        Actor* parent = self.GetParent();
        ConferentionAnalyzer* analyzer = AnalyzerOf(parent);
        if (analyzer == nullptr)
            return nullptr;
        // The formation pass is costly (stand points are searched on the tactical field): each
        // member asks for it at most every FORMATION_INTERVAL; conferences others formed are
        // found in between.
        if (!self.m_FormationTimer.IsActive() || self.m_FormationTimer.GetTime() > FORMATION_INTERVAL)
        {
            // The timer restarts before the pass and whatever its outcome, so a pass that forms
            // nothing also has to wait out the interval.
            self.m_FormationTimer.Start();
            analyzer->UpdateConferences(parent);
        }
        Conference* found[8] = {};
        if (analyzer->FindConferences(parent, found, 8, nullptr) == 0 || found[0] == nullptr)
            return nullptr;
        // Only the first conference found is considered. If it turns out to be unusable, the later
        // ones are not tried.
        Conference* info = found[0];
        VESK_ASSERT_TEXT(info->In(parent), "info->In ( GetParent() )");
        if (!info->In(parent) || !MayJoin(self))
            return nullptr;
        // The sum starts at 1 for the asker, a free comrade adds 1 and an engaged one adds 2. The
        // final test needs more than 1, so a single comrade who can join is enough (1 + 1 = 2),
        // while a group where all others are skipped stays at 1 and fails.
        int32_t sum = 1;
        out[(*count)++] = parent;
        for (int32_t i = 0; i < info->Members.Size(); ++i)
        {
            Actor* member = info->Members[i].pActor;
            if (member == parent)
                continue;
            TaskIdle* idle = Comrade(self, member);
            // A member without a reachable idle task rejects the whole conference, whereas one
            // that merely may not join now is skipped below. The out array can be partly filled by
            // then, so callers must go by the returned pointer and not by the count.
            if (idle == nullptr)
                return nullptr;
            if (!MayJoin(*idle))
                continue;
            sum += 1 + (IsEngaged(*idle) ? 1 : 0);
            out[(*count)++] = member;
        }
        return sum > 1 ? info : nullptr;
    }

    // Ties one task to the conference, be it the caller's or a comrade's. A task that already
    // holds a conference is left unchanged, so it has to go through Leave before it can take
    // another.
    static void Set(TaskIdle& idle, Conference* info)
    {
        Actor* parent = idle.GetParent();
        ConferentionAnalyzer* analyzer = AnalyzerOf(parent);
        VESK_ASSERT_TEXT(info != nullptr, "info != NULL");
        VESK_ASSERT_TEXT(info == nullptr || info->In(parent), "info->In (GetParent())");
        VESK_ASSERT_TEXT(analyzer != nullptr, "analyzer != NULL");
        VESK_ASSERT_TEXT(idle.m_ConfInfo == nullptr, "m_ConfInfo == NULL");
        if (info == nullptr || analyzer == nullptr || !info->In(parent) || idle.m_ConfInfo != nullptr)
            return;
        idle.m_ConfInfo = info;
        // End and long marks left from an earlier talk would finish the new one almost at once, so
        // they are cleared before the member counts as invited.
        idle.m_RunFlags &= ~(RF_CONFERENCE_END | RF_CONFERENCE_LONG);
        idle.m_RunFlags |= RF_INVITED;
        // FindMember is dereferenced without a test because In(parent) was confirmed above.
        idle.m_SpeakPoint = info->FindMember(parent)->vPosition;
        analyzer->JoinConference(parent, info);
    }

    // The first member to get here brings in the whole group. The others then find m_ConfInfo
    // already set when they enter their own states and return true without a new search.
    static bool Join(TaskIdle& self)
    {
        if (self.m_ConfInfo != nullptr)
            return true;
        Actor* joining[ConferentionAnalyzer::MAX_GROUP_SIZE + 1] = {};
        int32_t count = 0;
        Conference* info = Find(self, joining, &count);
        if (info == nullptr)
            return false;
        for (int32_t i = 0; i < count; ++i)
        {
            // Find puts the caller itself into the list, and Comrade would return null for it,
            // hence the separate case.
            TaskIdle* idle = joining[i] == self.GetParent() ? &self : Comrade(self, joining[i]);
            if (idle == nullptr || idle->m_ConfInfo != nullptr)
                continue;
            Set(*idle, info);
            VESK_ASSERT_TEXT(idle->m_ConfInfo == info, "idle->m_ConfInfo == obj");
        }
        return self.m_ConfInfo == info;
    }

    // Does nothing without a conference. m_ConfNodeMask is kept, so the nodes this member has
    // played still count as used in its next conversation. RF_INVITED is left to the callers.
    static void Leave(TaskIdle& self)
    {
        if (self.m_ConfInfo == nullptr)
            return;
        if (ConferentionAnalyzer* analyzer = AnalyzerOf(self.GetParent()))
            analyzer->LeaveConference(self.GetParent(), self.m_ConfInfo);
        // The speaker's mark goes with the conference: a member never brings it into the next.
        self.m_RunFlags &= ~(RF_CONFERENCE_END | RF_CONFERENCE_LONG | RF_SPEAKER | RF_REPLY_PENDING);
        self.m_ConfInfo = nullptr;
    }

    // A fellow member that takes part: active, another NPC with this one's current task, whose
    // idle task is invited or in states 6 or 7.
    static TaskIdle* ReadyMember(TaskIdle& self, const Conference::Member& m)
    {
        // The result is never self, because Comrade refuses the task's own parent. PhraseOver
        // therefore has to ask self separately after AskMembers.
        if (!m.bActive)
            return nullptr;
        TaskIdle* idle = Comrade(self, m.pActor);
        return idle != nullptr && IsEngaged(*idle) ? idle : nullptr;
    }

    // Unlike ReadyMember this includes self and tests neither the member's activity nor its state.
    static TaskIdle* MemberIdle(TaskIdle& self, Actor* actor)
    {
        return actor == self.GetParent() ? &self : Comrade(self, actor);
    }

    // The member that carries the speaker's mark, or null.
    static TaskIdle* Speaker(TaskIdle& self)
    {
        // m_ConfInfo must be set. Inactive members are searched too, so a speaker who has gone
        // inactive is still found.
        const Conference& info = *self.m_ConfInfo;
        for (int32_t i = 0; i < info.Members.Size(); ++i)
            if (TaskIdle* idle = MemberIdle(self, info.Members[i].pActor);
                idle != nullptr && (idle->m_RunFlags & RF_SPEAKER) != 0)
                return idle;
        return nullptr;
    }

    // Moves the speaker's mark to a random talking member other than the present speaker. With
    // checkTemplate the draw happens only if self's own template has a usable start node; the
    // templates of the candidates are not examined.
    static void NewSpeaker(TaskIdle& self, bool checkTemplate)
    {
        const Conference& info = *self.m_ConfInfo;
        if (checkTemplate && (self.m_ConfigConfTemplate == nullptr ||
                              !self.m_ConfigConfTemplate->HasUsableNode(StartQuery(info))))
            return;
        // The array relies on a conference having no more than MAX_GROUP_SIZE members.
        TaskIdle* candidates[ConferentionAnalyzer::MAX_GROUP_SIZE] = {};
        int32_t n = 0;
        for (int32_t i = 0; i < info.Members.Size(); ++i)
        {
            if (!info.Members[i].bActive)
                continue;
            TaskIdle* idle = MemberIdle(self, info.Members[i].pActor);
            if (idle != nullptr && idle->GetState() == STATE_CONFERENCE && (idle->m_RunFlags & RF_SPEAKER) == 0)
                candidates[n++] = idle;
        }
        // With nobody else to choose from, the function returns before any mark is cleared, so the
        // present speaker keeps the role.
        if (n == 0)
            return;
        // The factor 0.9999 keeps a draw of 1.0 inside the array. With n = 3, a draw of 1.0 gives
        // 2.9997 and index 2, and a draw of 0.5 gives 1.4998 and index 1.
        int32_t drawn = int32_t(Uniform() * 0.9999f * float(n));
        VESK_ASSERT_TEXT(drawn >= 0 && drawn < n, "newSpeaker != n");
        drawn = drawn < 0 ? 0 : (drawn >= n ? n - 1 : drawn);
        // All reachable marks are cleared before the new one is set, because Speaker stops at the
        // first mark it finds and the group must agree on one speaker.
        for (int32_t i = 0; i < info.Members.Size(); ++i)
            if (TaskIdle* idle = MemberIdle(self, info.Members[i].pActor))
                idle->m_RunFlags &= ~RF_SPEAKER;
        candidates[drawn]->m_RunFlags |= RF_SPEAKER;
    }

    // Begins a template node as this member's phrase, and returns false if it may not begin now. A
    // phrase in progress is not interrupted: a reply that arrives while the phrase timer runs is
    // dropped. The same holds until FIRST_PHRASE_DELAY has passed since m_ConferenceTimer started,
    // and once the end mark is set.
    static bool StartPhrase(TaskIdle& self, int32_t node)
    {
        if (!self.m_ConferenceTimer.IsActive() || !(self.m_ConferenceTimer.GetTime() > FIRST_PHRASE_DELAY) ||
            self.GetState() != STATE_CONFERENCE || self.m_PhraseTimer.IsActive() ||
            (self.m_RunFlags & RF_CONFERENCE_END) != 0)
            return false;
        // Node 0 stands for saying nothing and counts as success.
        if (node == 0)
        {
            self.m_PhraseTimer.Stop();
            return true;
        }
        const Template* templ = self.m_ConfigConfTemplate;
        VESK_ASSERT_TEXT(templ != nullptr && node >= 0 && node < templ->GetNumNodes(), "n >= 0 && n < m_Nodes");
        if (templ == nullptr || node < 0 || node >= templ->GetNumNodes())
            return false;
        const ConferentionAnalyzer::Node& phrase = templ->GetNode(node);
        Actor* parent = self.GetParent();
        parent->HandleVoice(-1, nullptr, -1, false);
        self.m_PhraseTimer.Start();
        if (phrase.AnimationName.Empty())
            parent->StopCustomAnimation(0.1f);
        else
            parent->DoCustomAnimation(phrase.AnimationName.Get());
        self.m_CurrentNode = node;
        // A length of -1 means that Talk does not end the phrase by time; OnPhraseAnimationOver
        // ends it instead.
        self.m_PhraseTime = phrase.Length;
        if (!phrase.SoundName.Empty())
            self.m_VoiceHandle = parent->HandleVoice(int32_t(sound::VID_CONFERENCE), nullptr, phrase.SoundName.Get(), true);
        self.NewPathRequest();
        return true;
    }

    // m_CurrentNode is kept on purpose, since PhraseOver runs after this and reads it to know
    // which phrase has ended.
    static void StopPhrase(TaskIdle& self)
    {
        if (!self.m_PhraseTimer.IsActive())
            return;
        Actor* parent = self.GetParent();
        if (parent->IsUsingCustomAnimation())
            parent->StopCustomAnimation(0.0f);
        self.m_PhraseTimer.Stop();
        if (self.IsOwnVoicePlaying())
            self.StopOwnVoice();
    }

    // The reply of a member to a node: the conference logic's next node from it.
    static void ChooseNextNode(TaskIdle& self, int32_t node, bool asked)
    {
        // The flags, timer and template used here are those of the replying member, while node is
        // the number the asker played. Node numbers must therefore mean the same in both members'
        // templates.
        if ((self.m_RunFlags & RF_CONFERENCE_END) != 0 || self.m_ConfigConfTemplate == nullptr || self.m_ConfInfo == nullptr)
            return;
        uint32_t bits = 0;
        if ((self.m_RunFlags & RF_SPEAKER) != 0)
            bits |= REPLY_IS_SPEAKER;
        // The phrase timer has to be tested as well, because m_CurrentNode keeps the last node
        // after its phrase has stopped.
        if (self.m_CurrentNode != 0 && self.m_PhraseTimer.IsActive())
            bits |= REPLY_IS_SPEAKING;
        if (ActiveMembers(*self.m_ConfInfo) < 3)
            bits |= REPLY_SMALL_GROUP;
        if (asked)
            bits |= REPLY_RANDOM_MSG;
        // Getting the same node back means there is no answer, so nothing starts.
        const int32_t next = self.m_ConfigConfTemplate->NextNode(node, bits);
        if (next != node)
            StartPhrase(self, next);
    }

    // Each member gets its own draw, so several may answer the same node. A probability of 1 lets
    // every draw up to 1.0 through, which is how PhraseOver reaches all ready members.
    static void AskMembers(TaskIdle& self, int32_t node, float probability, bool asked)
    {
        const Conference& info = *self.m_ConfInfo;
        for (int32_t i = 0; i < info.Members.Size(); ++i)
        {
            const float r = Uniform();
            if (!(r <= probability))
                continue;
            if (TaskIdle* idle = ReadyMember(self, info.Members[i]))
                ChooseNextNode(*idle, node, asked);
        }
    }

    // Handles the end of a phrase: marks its node as played, gathers replies, then decides who
    // speaks next. The phrase timer must already be stopped, or StartPhrase would refuse this
    // member's own follow-up.
    static void PhraseOver(TaskIdle& self)
    {
        const Template* templ = self.m_ConfigConfTemplate;
        const int32_t node = self.m_CurrentNode;
        if (templ == nullptr || self.m_ConfInfo == nullptr || node <= 0 || node >= templ->GetNumNodes())
            return;
        const ConferentionAnalyzer::Node& phrase = templ->GetNode(node);
        self.m_ConfNodeMask |= ConferentionAnalyzer::GetRankBit(templ->GetIdleNodeRank(node));
        // A wait node draws no replies and has no follow-up, but its flags below still apply.
        if (phrase.Type != ConferentionAnalyzer::NODE_WAIT)
        {
            AskMembers(self, node, 1.0f, false);
            ChooseNextNode(self, node, false);
        }
        // The end mark is set only after the replies, because ChooseNextNode and StartPhrase
        // refuse a member that carries it. Set earlier, it would block this member's own follow-up
        // to the node.
        if ((phrase.Flags & ConferentionAnalyzer::NODE_STOP_SPEAK_ON_FINISH) != 0)
            self.m_RunFlags |= RF_CONFERENCE_END;
        // Keeping the speaker wins over changing it when a node has both flags.
        if ((phrase.Flags & ConferentionAnalyzer::NODE_FORCE_OLD_SPEAKER) != 0)
            return;
        // A forced change works even if the member whose phrase ended is not the speaker; the
        // random change below is reserved for the speaker.
        if ((phrase.Flags & ConferentionAnalyzer::NODE_FORCE_CHANGE_SPEAKER) != 0)
        {
            NewSpeaker(self, false);
            return;
        }
        // The speaker gets past this test with a chance of about 0.8. A talk node then passes the
        // mark on, while a question or a joke needs a second draw of 0.5, which makes about 0.4 in
        // all. Other node types keep the speaker.
        if ((self.m_RunFlags & RF_SPEAKER) == 0 || !(Uniform() < 0.8f))
            return;
        if (phrase.Type == ConferentionAnalyzer::NODE_TALK)
            NewSpeaker(self, false);
        else if ((phrase.Type == ConferentionAnalyzer::NODE_QUESTION || phrase.Type == ConferentionAnalyzer::NODE_JOKE) &&
                 Uniform() < 0.5f)
            NewSpeaker(self, false);
    }

    // Turns the body toward a weighted middle of the group and picks the head policy. m_ConfInfo
    // must be set, and speaker may be null or self.
    static void Face(TaskIdle& self, TaskIdle* speaker)
    {
        Actor* parent = self.GetParent();
        const Conference& info = *self.m_ConfInfo;
        const Vector3& at = parent->GetPositionRef();
        // The conference centre counts once, each other talking member once, and the speaker three
        // times more. With one comrade who is also the speaker the total is 1 + 1 + 3 = 5, so four
        // fifths of the look point is his position.
        Vector3 sum = info.vPosition;
        float weight = 1.0f;
        bool others = false;
        for (int32_t i = 0; i < info.Members.Size(); ++i)
        {
            TaskIdle* idle = ReadyMember(self, info.Members[i]);
            if (idle == nullptr)
                continue;
            others = true;
            if (idle->GetState() != STATE_CONFERENCE)
                continue;
            sum = sum + info.Members[i].pActor->GetPositionRef();
            weight += 1.0f;
        }
        if (speaker != nullptr && speaker != &self)
        {
            sum = sum + speaker->GetParent()->GetPositionRef() * 3.0f;
            weight += 3.0f;
        }
        VESK_ASSERT_TEXT(weight != 0.0f, "fScalar != 0.0f");
        const Vector3 look = others ? sum * (1.0f / weight) : info.vPosition;

        // A member told to keep his direction does not follow the group; at most he is turned back
        // to the task's direction.
        if ((self.m_SpeakFlags & F_KEEP_DIRECTION) != 0)
        {
            if ((self.m_ConfigFlags & CF_RESTORE_SPAWN_DIRECTION) != 0)
                self.TurnTo(self.GetTaskDirection());
        }
        else
        {
            // Height is dropped so that the turn stays level. If the look point lies on the member
            // himself, the centre is tried next and then his present facing, because a zero vector
            // has no angle.
            Vector3 d(look.x - at.x, 0.0f, look.z - at.z);
            if (d.GetSquaredLength() <= 1e-6f)
                d = Vector3(info.vPosition.x - at.x, 0.0f, info.vPosition.z - at.z);
            if (d.GetSquaredLength() <= 1e-6f)
            {
                const Vector3& facing = parent->GetDirection();
                d = Vector3(facing.x, 0.0f, facing.z);
            }
            // Even the present facing can be empty once height is removed, and then no turn is
            // ordered.
            if (d.GetSquaredLength() > 1e-12f)
                self.TurnTo(utility::Angle(d));
        }

        // This choice is the base for the head. The speaker case below overrides it, so the order
        // of the SetPolicy calls matters.
        const EnemyInformation* enemy = parent->GetCurrentEnemyInfo();
        parent->SetPolicy(BaseNPC::HEAD_POLICY, enemy != nullptr && enemy->HasFlag(EnemyInformation::F_SEE)
                                                    ? BaseNPC::HEAD_POLICY_FROM_ENEMY
                                                    : BaseNPC::HEAD_POLICY_DEFAULT);
        if ((self.m_SpeakFlags & F_KEEP_HEAD) != 0)
            return;
        if (speaker != nullptr && speaker != &self)
        {
            const Vector3 offset = speaker->GetParent()->GetPositionRef() - at;
            const Vector3& facing = parent->GetDirection();
            // A positive dot product means the speaker is less than 90 degrees off the facing. For
            // a speaker behind him the head keeps the policy chosen above.
            if (facing.x * offset.x + facing.y * offset.y + facing.z * offset.z > 0.0f)
            {
                parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_OBJECT);
                parent->SetHeadTargetObject(speaker->GetParent());
            }
        }
        else if (speaker == &self && self.m_PhraseTimer.IsActive())
            parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
    }

    // One update of the talk; false ends this member's part in it.
    static bool Talk(TaskIdle& self)
    {
        VESK_ASSERT_TEXT(self.m_ConfInfo != nullptr, "m_ConfInfo != NULL");
        if (self.m_ConfInfo == nullptr)
            return false;
        const Conference& info = *self.m_ConfInfo;
        bool othersReady = false;
        bool othersEnd = false;
        for (int32_t i = 0; i < info.Members.Size(); ++i)
            if (TaskIdle* idle = ReadyMember(self, info.Members[i]))
            {
                othersReady = true;
                // A comrade's end mark counts only while he is in the talk itself, not while he is
                // still walking to his point.
                othersEnd = othersEnd || (idle->GetState() == STATE_CONFERENCE && (idle->m_RunFlags & RF_CONFERENCE_END) != 0);
            }
        if (!othersReady)
            return false;

        // The pointer is not refreshed after NewSpeaker, so a newly drawn speaker is faced from
        // the next update on. The role itself is read again from the flags below, so self can
        // begin to speak in this same update.
        TaskIdle* speaker = Speaker(self);
        Face(self, speaker);
        if (speaker == nullptr)
            NewSpeaker(self, true);
        VESK_ASSERT_TEXT(speaker == nullptr || (speaker->m_RunFlags & RF_SPEAKER) != 0,
                         "speaker == NULL || speaker->IsSpeaker()");

        const bool playing = self.m_PhraseTimer.IsActive();
        // The end waits for this member's own phrase, so he is not cut off in the middle of it.
        if (!playing && ((self.m_RunFlags & RF_CONFERENCE_END) != 0 || othersEnd))
            return false;

        const bool isSpeaker = (self.m_RunFlags & RF_SPEAKER) != 0;
        const Template* templ = self.m_ConfigConfTemplate;
        if (isSpeaker && !playing)
        {
            VESK_ASSERT_TEXT(templ != nullptr, "m_ConfigConfTemplate != NULL");
            if (templ == nullptr)
                return false;
            // A long conversation is closed by the speaker between two phrases. His long mark
            // becomes an end mark, which the others see through othersEnd, and he himself drops
            // out at his next update.
            if ((self.m_RunFlags & RF_CONFERENCE_LONG) != 0)
            {
                self.m_RunFlags = (self.m_RunFlags & ~RF_CONFERENCE_LONG) | RF_CONFERENCE_END;
                return true;
            }
            const uint32_t query = StartQuery(info);
            // The masks of all reachable active members are joined, so a node one of them has
            // played is not picked again by another.
            uint32_t mask = self.m_ConfNodeMask;
            for (int32_t i = 0; i < info.Members.Size(); ++i)
                if (info.Members[i].bActive)
                    if (TaskIdle* idle = MemberIdle(self, info.Members[i].pActor))
                        mask |= idle->m_ConfNodeMask;
            // Once every suitable start node has been used, the masks of the whole active group
            // are cleared together. Clearing only the speaker's would leave the nodes blocked by
            // the others' masks.
            if (templ->AreIdleNodesUsed(query, mask))
            {
                mask = 0;
                self.m_ConfNodeMask = 0;
                for (int32_t i = 0; i < info.Members.Size(); ++i)
                    if (info.Members[i].bActive)
                        if (TaskIdle* idle = MemberIdle(self, info.Members[i].pActor))
                            idle->m_ConfNodeMask = 0;
            }
            const int32_t node = templ->ChooseIdleNode(query, mask);
            if (node == 0)
            {
                // Without a node to start, the speaker stays silent and gives up the mark with a
                // chance of about 0.1 per update, so the talk does not hang on him.
                if (Uniform() < 0.1f)
                    NewSpeaker(self, true);
                return true;
            }
            // A refused start changes nothing, so the choice is simply made again at the next
            // update.
            if (StartPhrase(self, node))
                self.m_RunFlags |= RF_REPLY_PENDING;
        }
        else if (isSpeaker && templ != nullptr && self.m_CurrentNode > 0 && self.m_CurrentNode < templ->GetNumNodes() &&
                 (templ->GetNode(self.m_CurrentNode).Flags & ConferentionAnalyzer::NODE_INTERVAL_MSG) != 0)
        {
            const ConferentionAnalyzer::Node& phrase = templ->GetNode(self.m_CurrentNode);
            if (!self.m_ReplyTimer.IsActive())
                self.m_ReplyTimer.Start();
            const float delay = phrase.RandomMsgTime > 0.0f ? phrase.RandomMsgTime : DEFAULT_REPLY_DELAY;
            // While the pending mark is set the wait is the full delay, afterwards half of it.
            // With a RandomMsgTime of 4, the first round of asking is due after 4 and later rounds
            // after 2 each.
            const float due = (self.m_RunFlags & RF_REPLY_PENDING) != 0 ? delay : delay * 0.5f;
            if (self.m_ReplyTimer.GetTime() > due)
            {
                AskMembers(self, self.m_CurrentNode, phrase.RandomMsgProbability, true);
                self.m_RunFlags &= ~RF_REPLY_PENDING;
                self.m_ReplyTimer.Start();
            }
        }
        // A member who becomes speaker again later starts his reply wait from zero.
        if (!isSpeaker)
            self.m_ReplyTimer.Stop();

        if (self.m_PhraseTimer.IsActive() && self.m_PhraseTime != -1.0f && templ != nullptr &&
            self.m_CurrentNode >= 0 && self.m_CurrentNode < templ->GetNumNodes())
        {
            const float extra = templ->GetNode(self.m_CurrentNode).PauseTime > 0.0f
                                    ? templ->GetNode(self.m_CurrentNode).PauseTime
                                    : DEFAULT_EXTRA_TIME;
            // The phrase lasts its length plus a pause: a length of 3 with a PauseTime of 1 ends
            // once the timer passes 4.
            if (self.m_PhraseTimer.GetTime() > self.m_PhraseTime + extra)
            {
                // Stopping must come first. PhraseOver may start this member's next phrase, which
                // needs an idle phrase timer and which a later StopPhrase would cut off.
                StopPhrase(self);
                PhraseOver(self);
            }
        }
        return true;
    }
};

// ---- the idle task's side ----

int32_t TaskIdle::TryStartConference()
{
    // Only asks whether a conversation is possible and returns the state to enter, or 0. The list
    // of members is thrown away; the joining happens in EnterPrepareConference.
    if ((m_RunFlags & RF_INVITED) != 0 || m_State == STATE_CONFERENCE || m_State == STATE_PREPARE_CONFERENCE)
        return 0;
    Actor* joining[ConferentionAnalyzer::MAX_GROUP_SIZE + 1] = {};
    int32_t count = 0;
    return Conversation::Find(*this, joining, &count) != nullptr ? int32_t(STATE_PREPARE_CONFERENCE) : 0;
}

void TaskIdle::EnterPrepareConference()
{
    if (!Conversation::Join(*this))
    {
        // The return matters here: the rest of the function would send the member to a speak point
        // that no conference gave him.
        SetState(STATE_IDLE, false);
        return;
    }
    VESK_ASSERT_TEXT(m_ConfInfo != nullptr, "m_ConfInfo != NULL");
    m_RunFlags &= ~RF_INVITED;
    // Closer than 10 to his point, he talks where he stands.
    if (ActorManager::HeightRuleDistance(m_Parent->GetPositionRef(), m_SpeakPoint) < SPEAK_POINT_REACH)
    {
        SetState(STATE_CONFERENCE, true);
        return;
    }
    ClearTargetFromStart();
    BaseNPC::PolicyStatus status;
    status.dwStatusKind = BaseNPC::STATUS_MOVE;
    status.SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_WALK);
    status.SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_ARRIVE);
    status.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
    status.SetPolicy(BaseNPC::FIRE_POLICY, m_FirePolicy);
    status.vArrivePoint.Set(m_SpeakPoint);
    m_Parent->SetPolicyStatus(status);
}

bool TaskIdle::UpdatePrepareConference(float)
{
    // Turns false when the conference is taken away during the walk, for instance through
    // LeaveConference. Arrival is not tested here.
    return m_ConfInfo != nullptr;
}

void TaskIdle::LeavePrepareConference()
{
    // The conference is released whatever state follows. EnterConference calls Join itself and so
    // does not depend on one held from the walk.
    LeaveConference(nullptr);
    m_RunFlags &= ~RF_INVITED;
}

void TaskIdle::EnterConference()
{
    if (!Conversation::Join(*this))
    {
        SetState(STATE_IDLE, false);
        return;
    }
    m_RunFlags &= ~RF_INVITED;
    m_ChosenAnchor = nullptr;
    VESK_ASSERT_TEXT(m_ConfInfo != nullptr, "m_ConfInfo != NULL");
    Stand();
    m_Parent->SetPolicy(BaseNPC::FIRE_POLICY, m_FirePolicy);
    // FIRST_PHRASE_DELAY is measured from this start; with the timer inactive, StartPhrase refuses
    // every phrase.
    m_ConferenceTimer.Start();
    // Without a kept direction no angle is set here, since Face works out a new one at each
    // update.
    if ((m_SpeakFlags & F_KEEP_DIRECTION) == 0)
    {
        m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
        return;
    }
    // The turn still to make, whichever way it goes: a signed measure would count every turn the
    // other way round as done, and the guard would talk looking away from his post.
    const utility::Angle facing(m_Parent->GetDirection());
    const float remaining = utility::Angle::Difference(facing.Get(), m_Direction.Get());
    if (remaining < 0.05f)
        m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    else
        TurnTo(m_Direction);
}

bool TaskIdle::UpdateConference(float stateTime)
{
    if (m_ConfInfo == nullptr)
        return false;
    // Once in each whole second the conversation may end by itself.
    const float step = GetAITimeStep();
    // The fraction of the second is below one step only in the first update after a whole second.
    // With a step of 0.05, a time of 3.02 draws and 3.07 does not. The first second is left out.
    if (stateTime >= 1.0f && stateTime - std::floor(stateTime) < step && Uniform() < RANDOM_END_CHANCE)
        m_RunFlags |= RF_CONFERENCE_END;
    // This only requests the end. Talk acts on it when this member is the speaker and has no
    // phrase running.
    if (stateTime > LONG_CONVERSATION_TIME)
        m_RunFlags |= RF_CONFERENCE_LONG;
    return Conversation::Talk(*this);
}

void TaskIdle::LeaveConference()
{
    LeaveConference(nullptr);
    m_RunFlags &= ~RF_INVITED;
}

void TaskIdle::LeaveConference(ConferentionAnalyzer::Conference* info)
{
    // Only the task's own conference.
    if (info != nullptr && info != m_ConfInfo)
        return;
    // The phrase is cut without PhraseOver, so its node is not marked as played and nobody replies
    // to it.
    Conversation::StopPhrase(*this);
    Conversation::Leave(*this);
}

bool TaskIdle::BelongsToConference() const
{
    return m_ConfInfo != nullptr;
}

void TaskIdle::OnPhraseAnimationOver()
{
    // Phrases with a positive length are ended by Talk on time, so the end of their animation is
    // ignored here. The timer test keeps a phrase that has already been stopped from being
    // finished twice.
    if (m_State != STATE_CONFERENCE || m_CurrentNode == 0 || !m_PhraseTimer.IsActive() || m_PhraseTime > 0.0f)
        return;
    Conversation::StopPhrase(*this);
    Conversation::PhraseOver(*this);
}

bool TaskIdle::SaveSpeak(ISave* stream)
{
    return TaskSpeak::SaveSpeak(stream, m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
}

bool TaskIdle::LoadSpeak(ILoad* stream)
{
    return TaskSpeak::LoadSpeak(stream, m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
}

} // namespace Vesk::kavrel::ai
