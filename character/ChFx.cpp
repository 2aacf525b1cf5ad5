#include "character/ChFx.h"

#include "Framework/Sphere.h"
#include "character/CharacterBase.h"

ChTypeRecord ChFx::sType("ChFx", "ChComponent", &constructChTyped<ChFx>, sizeof(ChFx));
ChTypeRecord ChEmbFx::sType("ChEmbFx", "ChFx", nullptr, sizeof(ChEmbFx));

void ChEmbFx::getBoundingSphere(Sphere& out) const
{
    out = Sphere();
}

bool ChEmbFx::isActive() const
{
    return nextFx || previousFx || (owner_ && owner_->getFirstFx() == this);
}
