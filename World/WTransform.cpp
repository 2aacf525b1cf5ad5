/*
 * Registers the class under NamedObject and fills a placed transform from its property template.
 */
#include "World/WTransform.h"

TypedObjectClass WTransform::sClass(static_cast<int32_t>(sizeof(WTransform)), &constructTypedObject<WTransform>,
                                    "WTransform", "NamedObject");

void WTransform::init(const PropertySet* templateSet)
{
    initFromTemplate(templateSet);
}
