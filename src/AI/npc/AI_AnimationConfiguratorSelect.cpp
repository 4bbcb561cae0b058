// Selection of a record for an NPC, the answers to events, and command texts.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "AI/npc/AI_AnimationConfigurator.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/foundation/AI_CommandLineParser.h"
#include "AI/foundation/AI_Alloc.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

namespace
{
struct ConditionName
{
    const char* name;
    uint32_t bit;
};

// ParseConditions walks this table and stops at the first match, so a name should stand here once.
// A condition bit without a row cannot be set from text: its word would add nothing.
const ConditionName kConditionNames[] = {
    {"HasHat", ANIM_COND_HAS_HAT},
    {"AttentionRelax", ANIM_COND_ATTENTION_RELAX},
    {"RaisedMachineGun", ANIM_COND_RAISED_MACHINE_GUN},
    {"RaisedPistol", ANIM_COND_RAISED_PISTOL},
    {"StandKneel", ANIM_COND_STAND_KNEEL},
    {"AttentionAlarm", ANIM_COND_ATTENTION_ALARM},
    {"Custom_1", ANIM_COND_CUSTOM_1},
    {"Custom_2", ANIM_COND_CUSTOM_2},
    {"Custom_3", ANIM_COND_CUSTOM_3},
    {"Chair", ANIM_COND_CHAIR},
    {"Item", ANIM_COND_ITEM},
};

// A processor naming itself (or a ring of processors) would select without end.
constexpr uint32_t kMaxProcessorDepth = 8;

using Result = AnimationConfigurator::AnimInfoResult;
using Input = AnimationConfigurator::SelectionInput;

// Exact, case-sensitive comparison, unlike that of condition names. Null counts as the empty name
// and so equals an unnamed slot. After a hash test it settles the case of two names that share a
// hash.
bool SameName(const BufString<32, 0>& a, const char* b)
{
    return std::strcmp(a.Get(), b != nullptr ? b : "") == 0;
}

// Asks the sources in a fixed order: processors, then the current record and its children, then
// the whole database. A later source is asked only when the earlier ones gave no candidate.
// Without an input no conditions are tested, and the first record of the name is returned without
// a draw. A rejection by a record comes back as Status -1 with that record; a name found nowhere
// gives Status 1 with a null pInfo.
Result Select(const AnimationConfigurator& db, const char* name, const Input* input, uint32_t depth)
{
    Result result;
    if (name == nullptr)
        return result;
    const uint32_t hash = AnimNameHash(name);
    BufArray<Result, 4> candidates;
    uint32_t maxPriority = 0;

    for (uint32_t p = 0; p < db.GetNumProcessors(); ++p)
    {
        const AnimCommandProcessor& processor = *db.GetProcessorAt(p);
        if (processor.NameHash != hash || !SameName(processor.Name, name))
            continue;
        // Processors are followed at depths 0 to 7. At depth 8 the break leaves only this loop, so
        // the name is still looked up among the records and the recursion ends there.
        if (depth >= kMaxProcessorDepth)
        {
            LogWarning("WARNING: Animation processor <%s> leads on more than %u processors", name,
                       kMaxProcessorDepth);
            break;
        }
        // The count starts afresh for each processor of this name, so a variant index can pick one
        // transition from each of them.
        int32_t applicable = 0;
        for (const AnimCommandProcessor::Transition& transition : processor.Transitions)
        {
            if (input != nullptr)
            {
                if (!transition.Applies(input->Conditions))
                {
                    result.Status = -1;
                    continue;
                }
                // Only transitions whose conditions hold are numbered: if the second of three is
                // ruled out, variant 1 is the third. The number is used up before the target is
                // resolved, so a target that rejects the NPC still keeps its place.
                const int32_t index = applicable++;
                if (input->VariantIndex >= 0 && index != input->VariantIndex)
                    continue;
            }
            // The same input goes down, so the target tests its own conditions and the variant
            // index also applies to a processor it may name. What returns is one result, already
            // drawn.
            Result nested = Select(db, transition.Name.Get(), input, depth + 1);
            if (nested.Status != 1)
                continue;
            if (nested.pInfo == nullptr)
            {
                LogWarning("WARNING: Animation processor <%s> leads to no state <%s>", name,
                           transition.Name.Get());
                continue;
            }
            // Replaces the weight from the nested draw, so a target that is itself a processor
            // counts once here, however many variants it has.
            nested.Weight = transition.Probability;
            if (uint32_t(transition.Priority) > maxPriority)
                maxPriority = uint32_t(transition.Priority);
            candidates.PushBack(nested);
        }
    }

    if (candidates.Empty() && input != nullptr)
    {
        const AnimInfo* current = input->CurrentAnimInfo;
        // An NPC already in the named state keeps its record without a new test of conditions or a
        // new draw, so repeating a command does not switch it to another variant of that name.
        if (current != nullptr && SameName(current->Name, name))
        {
            result.pInfo = current;
            result.pAnimation = nullptr;
            result.Status = 1;
            return result;
        }
        if (current != nullptr)
        {
            for (const AnimInfo::Child& child : current->Children)
            {
                const AnimInfo* own =
                    child.DatabaseId >= 0 ? db.GetAnimInfoAt(uint32_t(child.DatabaseId)) : nullptr;
                if (own == nullptr)
                    continue;
                if (!SameName(own->Name, name))
                    continue;
                // A child plays inside the current record. If "Sit" is current and "Drink" is its
                // child, asking for "Drink" gives "Sit" as pInfo and the first animation of
                // "Drink" as pAnimation, while the conditions tested are those of "Drink".
                result.pInfo = current;
                result.pAnimation = &own->Animations[0];
                result.Status = -1;
                result.Weight = 1.0f;
                if (own->Applies(input->Conditions))
                {
                    result.Status = 1;
                    if (uint32_t(own->Priority) > maxPriority)
                        maxPriority = uint32_t(own->Priority);
                    candidates.PushBack(result);
                }
            }
        }
        if (candidates.Empty())
        {
            // A record refused as a child is met again here, but another record of the same name
            // may accept the NPC. All get weight 1, so three that apply with equal priority are
            // each drawn about one time in three.
            for (uint32_t i = 0; i < db.GetNumAnimInfos(); ++i)
            {
                const AnimInfo& record = *db.GetAnimInfoAt(i);
                if (record.NameHash != hash || !SameName(record.Name, name))
                    continue;
                result.pInfo = &record;
                result.pAnimation = nullptr;
                result.Status = -1;
                result.Weight = 1.0f;
                if (record.Applies(input->Conditions))
                {
                    result.Status = 1;
                    if (uint32_t(record.Priority) > maxPriority)
                        maxPriority = uint32_t(record.Priority);
                    candidates.PushBack(result);
                }
            }
        }
        if (candidates.Empty())
            return result;
    }
    else if (candidates.Empty())
    {
        for (uint32_t i = 0; i < db.GetNumAnimInfos(); ++i)
        {
            const AnimInfo& record = *db.GetAnimInfoAt(i);
            if (record.NameHash == hash && SameName(record.Name, name))
            {
                result.pInfo = &record;
                result.Status = 1;
                return result;
            }
        }
        return result;
    }

    // Only the highest priority plays. When that leaves nothing (a processor's priority that
    // none of its targets has), every candidate stays.
    BufArray<Result, 4> filtered;
    // The maximum may come from a transition, but it is compared with the priority of the target
    // record. Transitions of priority 5 and 0 to records of priority 5 and 0 leave only the first;
    // if both records have 0, neither passes and both stay.
    for (const Result& candidate : candidates)
        if (uint32_t(candidate.pInfo->Priority) == maxPriority)
            filtered.PushBack(candidate);
    const BufArray<Result, 4>& pool = filtered.Empty() ? candidates : filtered;

    float sum = 0.0f;
    for (const Result& candidate : pool)
        sum += candidate.Weight;
    // Written as a negation so that a sum that is not a number also ends here. The pool cannot be
    // empty: an empty candidate list has returned above.
    if (!(sum > 0.0f))
    {
        LogWarning("WARNING: Animation <%s>: the weights of its variants add up to %g; the first is taken",
                   name, double(sum));
        return pool[0];
    }
    // The factor below 1 keeps x under the sum even when the quotient reaches 1. With weights 1
    // and 3 and Rand() at 16383, x is about 2: the running sum 1 does not exceed it, 4 does, and
    // the second candidate is taken. The strict comparison keeps a candidate of weight 0 from
    // being drawn.
    const float u = float(Rand()) / 32767.0f * 0.99999f;
    const float x = sum * u;
    float running = 0.0f;
    for (const Result& candidate : pool)
    {
        running += candidate.Weight;
        if (running > x)
            return candidate;
    }
    return pool[pool.Size() - 1];
}

// Decimal number of a command value, clamped to the range a 32-bit field holds.
float CommandNumber(const char* text)
{
    // Reads the leading number and ignores the rest, so "2.5s" gives 2.5. Text without a number
    // gives 0, and so does one too large for a float, such as "1e50".
    const float value = std::strtof(text != nullptr ? text : "", nullptr);
    return std::isfinite(value) ? value : 0.0f;
}

int32_t CommandInteger(const char* text)
{
    // The tests narrow a 64-bit long and make the range symmetric: -2147483648 becomes
    // -2147483647.
    const long value = std::strtol(text != nullptr ? text : "", nullptr, 10);
    if (value > 0x7FFFFFFFL)
        return 0x7FFFFFFF;
    if (value < -0x7FFFFFFFL)
        return -0x7FFFFFFF;
    return int32_t(value);
}
} // namespace

void ParseConditions(const char* text, uint32_t& required, uint32_t& forbidden)
{
    required = 0;
    forbidden = 0;
    if (text == nullptr)
        return;
    const char* at = text;
    while (*at != 0)
    {
        while (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n')
            ++at;
        const char* begin = at;
        while (*at != 0 && *at != ' ' && *at != '\t' && *at != '\r' && *at != '\n')
            ++at;
        // Blanks at the end of the text leave an empty word; the loop then meets the terminator
        // and stops.
        if (at == begin)
            continue;
        // "Chair !Item" gives required 0x200 and forbidden 0x400. A condition listed both ways
        // lands in both masks, which no NPC can satisfy.
        bool negated = *begin == '!';
        if (negated)
            ++begin;
        const size_t length = size_t(at - begin);
        for (const ConditionName& condition : kConditionNames)
        {
            // Without the length test a word such as "Custom_10" could pass for "Custom_1", or the
            // comparison could run past the end of the table's name.
            if (std::strlen(condition.name) != length)
                continue;
            bool equal = true;
            for (size_t i = 0; i < length && equal; ++i)
                equal = std::tolower(static_cast<unsigned char>(begin[i])) ==
                        std::tolower(static_cast<unsigned char>(condition.name[i]));
            if (equal)
            {
                (negated ? forbidden : required) |= condition.bit;
                break;
            }
        }
    }
}

AnimationConfigurator::AnimInfoResult AnimationConfigurator::SelectAnimInfo(const char* name,
                                                                            const SelectionInput* input) const
{
    return Select(*this, name, input, 0);
}

// A child that lists the event answers with its record's name, which then serves as a command
// text. The pointer returned refers to text held by a record, not to a copy.
const char* AnimationConfigurator::ChooseEventCommand(uint32_t eventId, const SelectionInput& input) const
{
    const AnimInfo* current = input.CurrentAnimInfo;
    VESK_ASSERT(current != nullptr);
    if (current == nullptr)
        return nullptr;
    BufArray<const char*, 8> answers;
    for (uint32_t i = 0; i < current->Events.Size(); ++i)
    {
        const AnimInfo::Event& event = current->Events[i];
        if (event.Id == eventId &&
            (input.Conditions & event.RequiredConditions) == event.RequiredConditions &&
            (input.Conditions & event.ForbiddenConditions) == 0)
            answers.PushBack(event.Command.Get());
    }
    for (const AnimInfo::Child& child : current->Children)
    {
        const AnimInfo* own = child.DatabaseId >= 0 ? GetAnimInfoAt(uint32_t(child.DatabaseId)) : nullptr;
        if (own == nullptr)
            continue;
        const int32_t events =
            child.NumEvents < AnimInfo::MAX_CHILD_EVENTS ? child.NumEvents : AnimInfo::MAX_CHILD_EVENTS;
        // A child that lists the same event twice enters twice and so has twice the chance.
        for (int32_t e = 0; e < events; ++e)
            if (child.EventIds[e] == eventId && own->Applies(input.Conditions))
                answers.PushBack(own->Name.Get());
    }
    if (answers.Empty())
        return nullptr;
    // Each answer is equally likely. With three answers and Rand() at 16384 the pick is about
    // 1.4999, which gives index 1.
    const float pick = float(Rand()) / 32767.0f * 0.9999f * float(answers.Size());
    uint32_t index = uint32_t(pick);
    if (index >= answers.Size())
        index = answers.Size() - 1;
    return answers[index];
}

const Animation* AnimationConfigurator::FindAnimation(const AnimInfo* info, const char* name) const
{
    const char* wanted = name != nullptr ? name : "";
    if (info != nullptr)
    {
        for (int32_t i = 0; i < info->NumAnimations && i < AnimInfo::MAX_CASCADE_ANIMATIONS; ++i)
            if (SameName(info->Animations[i].Name, wanted))
                return &info->Animations[i];
        for (const Animation* slots : {info->TransitionIn, info->TransitionOut, info->TransitionOutFast})
            for (int32_t i = 0; i < AnimInfo::MAX_TRANSITIONS; ++i)
                if (SameName(slots[i].Name, wanted))
                    return &slots[i];
        return nullptr;
    }
    // Without a record the name is that of a state, not of an animation, and the state's first
    // animation is returned whatever its conditions.
    const AnimInfoResult found = SelectAnimInfo(wanted, nullptr);
    if (found.pInfo != nullptr && found.pInfo->NumAnimations > 0)
        return &found.pInfo->Animations[0];
    return nullptr;
}

int32_t AnimationConfigurator::ProcessCommand(const char* text, AnimCommand& command,
                                              const SelectionInput* input) const
{
    return ProcessCommandAt(text, command, input, 0);
}

int32_t AnimationConfigurator::ProcessCommandAt(const char* text, AnimCommand& command,
                                                const SelectionInput* input, uint32_t depth) const
{
    const char* source = text != nullptr ? text : "";
    const size_t length = std::strlen(source);
    // Cleared before anything can fail, so a refused text leaves no animation of an earlier
    // command behind. In a chain of events the answer also starts over with Time, SoundIndex,
    // Policy and the flags, while EffectId, LightId, AwaitTime and ChairId keep what the outer
    // command set.
    command.pInfo = nullptr;
    command.pAnimation = nullptr;
    command.Time = -1.0f;
    command.SoundIndex = 255;
    command.CommandFlags = 0;
    command.Policy = 0xFFFFFFFFu;
    command.LevelObjectId = 0xFFFFFFFFu;
    command.SoundName = "";
    // Holds the text for the warnings until the state name replaces it.
    command.Name.Assign(source, uint32_t(length > MAX_COMMAND_TEXT ? MAX_COMMAND_TEXT : length));

    if (length > MAX_COMMAND_TEXT)
    {
        LogWarning("WARNING: Animation command of %u characters refused (at most %u)", uint32_t(length),
                   MAX_COMMAND_TEXT);
        return -2;
    }

    utility::CommandParser parser(1024, utility::MEMORY_ENGINE, true);
    parser.m_Flags |= utility::CommandParser::F_VALUE_MODE;
    parser.m_ArgSeparator = ',';
    parser.m_ParamsOpener = '=';
    parser.m_ParamsCloser = 0;
    parser.m_Quote = '\'';
    parser.m_ParamSeparator = 0;
    parser.m_ValueSeparator = ':';
    if (!parser.Parse(source))
    {
        LogWarning("WARNING: %s; symbol: %d", parser.GetErrorText(), parser.GetErrorPosition());
        return -2;
    }

    const char* eventName = nullptr;
    const char* parentName = nullptr;
    bool haveVariant = false;
    int32_t variantIndex = -1;
    for (uint32_t i = 0; i < parser.GetNumArgs(); ++i)
    {
        const char* key = parser.GetArg(i);
        if (parser.GetNumParams(i) == 0)
        {
            LogWarning("WARNING: Animation command <%s>: the key <%s> has no value", command.Name.Get(), key);
            continue;
        }
        const char* value = parser.GetParam(i, 0);
        // Keys are case-sensitive, and an unknown one is passed over silently. SoundIndex takes
        // the low 8 bits, so 256 gives 0 and -1 gives 255, the value it starts with.
        if (std::strcmp(key, "snd") == 0)
        {
            // Read and not kept: the sound is chosen by its index.
        }
        else if (std::strcmp(key, "snd_index") == 0)
            command.SoundIndex = uint8_t(uint32_t(CommandInteger(value)) & 0xFF);
        else if (std::strcmp(key, "time") == 0)
            command.Time = CommandNumber(value);
        else if (std::strcmp(key, "lvl_obj") == 0)
            command.LevelObjectId = StringToFourCC(value);
        else if (std::strcmp(key, "effect") == 0)
            command.EffectId = StringToFourCC(value);
        else if (std::strcmp(key, "light") == 0)
            command.LightId = StringToFourCC(value);
        else if (std::strcmp(key, "policy") == 0)
            command.Policy = BaseNPC::PolicyFromName(value);
        else if (std::strcmp(key, "await") == 0)
        {
            command.CommandFlags |= AnimCommand::CF_AWAIT;
            command.AwaitTime = CommandNumber(value);
        }
        else if (std::strcmp(key, "event") == 0)
            eventName = value;
        else if (std::strcmp(key, "parent") == 0)
            parentName = value;
        else if (std::strcmp(key, "animId") == 0)
        {
            // Truncated towards zero, within what the index holds.
            float number = CommandNumber(value);
            // The bound is the largest float below 2^31; converting a larger one to int32_t would
            // be undefined. "1.9" gives variant 1.
            number =
                number > 2147483520.0f ? 2147483520.0f : (number < -2147483520.0f ? -2147483520.0f : number);
            variantIndex = int32_t(number);
            haveVariant = true;
        }
        else if (std::strcmp(key, "full_anim") == 0)
        {
            if (faststricmp(value, "true"))
                command.CommandFlags |= AnimCommand::CF_FULL_ANIM;
        }
        else if (std::strcmp(key, "can_fiber") == 0)
        {
            if (faststricmp(value, "false"))
                command.CommandFlags |= AnimCommand::CF_CANT_FIBER;
        }
        else if (std::strcmp(key, "chair") == 0)
            command.ChairId = StringToFourCC(value);
    }

    const char* state = parser.GetValue();
    command.Name = state;
    // A command may carry only a sound, effect or light. Without a state, the event and parent
    // keys have no effect either.
    if (state == nullptr || state[0] == 0)
        return 1;

    SelectionInput local;
    const SelectionInput* selection = input;
    if (parentName != nullptr)
    {
        // The parent's record stands in for the NPC's current one, so the state is looked for
        // among the parent's children first, still under the NPC's own conditions.
        local.Conditions = input != nullptr ? input->Conditions : 0;
        local.VariantIndex = -1;
        local.CurrentAnimInfo = SelectAnimInfo(parentName, nullptr).pInfo;
        selection = &local;
    }
    else if (input != nullptr)
    {
        local = *input;
        selection = &local;
    }
    // With neither an input nor a parent, selection stays null and the variant is dropped;
    // otherwise selection points to local and sees the change.
    if (haveVariant && selection != nullptr)
        local.VariantIndex = variantIndex;

    const AnimInfoResult selected = SelectAnimInfo(state, selection);
    command.pInfo = selected.pInfo;
    command.pAnimation = selected.pAnimation;

    if (eventName != nullptr)
    {
        if (command.pInfo == nullptr)
            return 1;
        if (depth >= MAX_EVENT_DEPTH)
        {
            LogWarning("WARNING: Animation command <%s>: events lead on more than %u commands", source,
                       MAX_EVENT_DEPTH);
            return -2;
        }
        SelectionInput next;
        next.Conditions = input != nullptr ? input->Conditions : 0;
        next.VariantIndex = haveVariant ? variantIndex : -1;
        // The answer is resolved as if the NPC were already in this record, so the name of one of
        // its children is found as a child.
        next.CurrentAnimInfo = command.pInfo;
        const uint32_t eventId = StringToFourCC(eventName);
        const char* answer = ChooseEventCommand(eventId, next);
        if (answer == nullptr)
        {
            // Nothing in the record answers the event: no animation.
            command.pInfo = nullptr;
            command.pAnimation = nullptr;
            return 1;
        }
        // The answer may live in the record: copy it before the command is refilled.
        BufString<32, 0> answerText(answer);
        return ProcessCommandAt(answerText.Get(), command, &next, depth + 1);
    }

    // Name changes from the state to the record's first animation. On -1 pInfo still points to the
    // rejecting record, so callers must look at the return value before playing it.
    if (command.pInfo != nullptr)
    {
        VESK_ASSERT(command.pInfo->NumAnimations > 0);
        if (command.pInfo->NumAnimations > 0)
            command.Name = command.pInfo->Animations[0].Name;
        return selected.Status;
    }
    return 1;
}

} // namespace Vesk::kavrel::ai
