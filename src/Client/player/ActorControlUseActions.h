// Helpers of the player control's use actions that its steps and tests share: the HUD buttons
// the lists go to, the targets' 32-bit identities and the lists' change signatures, the label
// composition and the grouping of like items behind one pickup entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Client/player/ActorControl.h"

namespace Vesk::kavrel
{

class BaseActor;
class BaseItem;

// The HUD's action buttons: the main action, the pickup list and the use list.
inline constexpr int32_t kButtonAction = 0;
inline constexpr int32_t kButtonPickup = 1;
inline constexpr int32_t kButtonUse = 2;

// A stable 32-bit identity of the target (0 for none); the same target keeps its identity while
// it is among the last 256 targets seen.
uint32_t UseActionTargetId(const void* target);
// The target's identity is given up (its object goes away).
void ForgetUseActionTarget(const void* target);
// The wrapping sum over the entries of identity x kind; a level action adds (identifier x 2072 +
// the actor's identity) x 14 and every item grouped behind a pickup entry its identity x 12.
uint32_t UseActionSignature(const ActorControl::UseAction* actions, int32_t count, const BaseActor* actor,
                            const int32_t* groupCounts, BaseItem* const (*groups)[ActorControl::MAX_ACTIONS]);
// A door's label: a name beginning with "#" stands alone without it, otherwise "verb name"; cut to
// the buffer.
void ComposeDoorLabel(char* out, size_t size, const char* verb, const char* name);
// The clothes label: the format's first "%s" gets the name ("%%" is a percent sign, any other
// conversion is copied as it stands); cut to the buffer.
void ComposeClothesLabel(char* out, size_t size, const char* format, const char* name);
// Groups the item behind the pickup entry of its template (the entry's value: gathering index in
// the high 16 bits, grouped items in the low 16), or adds a new entry while fewer than 8 exist.
void AddUseActionItem(ActorControl::UseAction* list, int32_t& count, BaseItem* (*filter)[ActorControl::MAX_ACTIONS],
                      int32_t* filterCounts, BaseItem* item, uint16_t priority);

// The player's choosing among the lists (list 1 pickup, 2 use): opening shows the list with the
// selection on its first (pickup) or last (use) entry; false when the character cannot act or
// the list is empty. Closing performs the selected entry (when valid) after the list is put
// back (use list: selection on its last entry; pickup list: none).
bool OpenUseActionList(ActorControl& control, int32_t list);
void CloseUseActionList(ActorControl& control, int32_t list);
// Moves the open list's selection by one entry up (-1) or down (+1), within the list.
void StepUseActionList(ActorControl& control, int32_t step);
// The main action's key, once a frame: an action that asks to be done at once (value not 0) is
// performed when the key is down; otherwise the action seen at key-down is performed on release
// while it is still the published one.
void UpdateMainActionKey(ActorControl& control, bool down);
// A carried body goes into the hiding place the pickup list offers; false without one.
bool HideBodyFromList(ActorControl& control);

} // namespace Vesk::kavrel
