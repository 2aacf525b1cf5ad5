/*
 * Describes the effect class by its size, constructor, name and base.
 */
#include "game/QVWorldEffect.h"

TypedObjectClass QVWorldEffect::sClass(static_cast<int32_t>(sizeof(QVWorldEffect)),
                                       &constructTypedObject<QVWorldEffect>, "QVWorldEffect", "WorldEffect");
