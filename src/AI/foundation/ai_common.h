// What every part of the AI shares: its limits, the kinds of the events it broadcasts, the
// attention levels of actors and the codes of the sources that raise them.
#pragma once

#include <cstdint>

namespace Vesk::kavrel::ai
{

// Slots of the manager's component table (class id = slot); only ids 0..32 are used.
inline constexpr uint32_t MAX_COMPONENTS = 256;
inline constexpr uint32_t NUM_COMPONENTS = 33;
// AI players of one level, one of them the player the user controls.
inline constexpr uint32_t MAX_PLAYERS = 4;
// Decamouflage actions one player can hold at once.
inline constexpr uint32_t MAX_DC_ACTIONS = 10;
// Actors of one level's pool (further ones come from the AI static space).
inline constexpr uint32_t MAX_ACTORS = 256;
// Alert groups (a byte each; 255 is none).
inline constexpr uint32_t MAX_ALERT_GROUPS = 255;
// Statistics counters of the manager.
inline constexpr uint32_t MAX_STATISTIC_COUNTERS = 16;

// Version of every AI object's save pass.
inline constexpr uint32_t AI_DATA_VERSION = 0x1000;

// Events the manager broadcasts to its components, the actor manager (last of them) and the
// players (IEventReceiver::OnEvent). The first value names the object the event is about.
enum AIEvent : int32_t
{
    AI_EVENT_OBJECT_DESTROYED = 0, // an object leaves the AI; its queued messages go too
    AI_EVENT_ACTOR_KILLED = 1,     // an actor was killed; second value a DWORD cause
    AI_EVENT_ACTOR_DISABLED = 2,   // an actor has become disabled (sent by the actor)
    AI_EVENT_ACTIVE_PLAYER = 3,    // the active player changed; second value the new one
    AI_EVENT_PLAYER_REMOVED = 4,   // a player leaves
    AI_EVENT_PLAYER_KILLED = 5,    // a player has died
    AI_EVENT_PLAYER_SPAWNED = 6,   // a player joins
};

// The cause the level gives for an actor killed by an accident ('ACDN').
inline constexpr uint32_t AI_KILL_CAUSE_ACCIDENT = 0x4143444Eu;

// Attention levels of an actor.
enum AttentionLevel : int32_t
{
    ATTENTION_RELAX = 0,
    ATTENTION_GUARDER = 1,
    ATTENTION_ALARM = 2,
    ATTENTION_LAST = 3,
};

// Attention sources: (priority << 16) | index; the index (low 4 bits) names the source.
constexpr uint32_t MakeAttentionSource(uint32_t priority, uint32_t index)
{
    return (priority << 16) | index;
}
inline constexpr uint32_t ATTENTION_SOURCE_INDEX_MASK = 0xF;

enum AttentionSource : uint32_t
{
    SOURCE_STRANGE_SOUND = MakeAttentionSource(2, 0),
    SOURCE_COMBAT_ACTION = MakeAttentionSource(3, 1),
    SOURCE_ENEMY_INFO = MakeAttentionSource(3, 2),
    SOURCE_DEAD_BODY = MakeAttentionSource(2, 3),
    SOURCE_TACTICAL_NETWORK = MakeAttentionSource(1, 4),
    SOURCE_UNKNOWN = MakeAttentionSource(0, 5),
    SOURCE_REDUCE = MakeAttentionSource(1, 6),
    SOURCE_TASK = MakeAttentionSource(0, 7),
    SOURCE_GRENADE_EXPLOSION = MakeAttentionSource(3, 8),
    SOURCE_DIRTY = MakeAttentionSource(0, 9),
    SOURCE_DIRTY_ONCE = MakeAttentionSource(3, 10),
    SOURCE_STRANGE_OBJECT = MakeAttentionSource(2, 11),
    SOURCE_HIT_DAMAGE = MakeAttentionSource(3, 12),
};
inline constexpr uint32_t NUM_ATTENTION_SOURCES = 13;

constexpr uint32_t GetAttentionSourcePriority(uint32_t source)
{
    return source >> 16;
}
constexpr uint32_t GetAttentionSourceIndex(uint32_t source)
{
    return source & ATTENTION_SOURCE_INDEX_MASK;
}

// Statistics counters the actors add to (Manager::AddStatistic).
namespace statistic
{
enum Counter : uint32_t
{
    COUNTER_0 = 0,
    COUNTER_BODY_NOTICED = 1,
    COUNTER_PLAYER_DETECTED = 2,
    COUNTER_ENEMY_REACTION = 3,
    COUNTER_ALARM = 4,
    COUNTER_LAST = 16,
};
} // namespace statistic

} // namespace Vesk::kavrel::ai
