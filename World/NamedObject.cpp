#include "World/NamedObject.h"

#include "Framework/PropertyBook.h"
#include "World/WorldNameTable.h"

TypedObjectClass NamedObject::sClass(static_cast<int32_t>(sizeof(NamedObject)), nullptr, "NamedObject",
                                     "TScriptedObject");
TypedObjectClass WorldObjectStub::sClass(static_cast<int32_t>(sizeof(WorldObjectStub)), nullptr, "WorldObjectStub",
                                         "NamedObject");

NamedObject::~NamedObject()
{
    gWorldNameTable.remove(this);
}

void NamedObject::initFromTemplate(const PropertySet* templateSet)
{
    const PropertyEntry* naming = templateSet ? templateSet->getNamingEntry() : nullptr;
    // A tagged entry's name is the text after its tag; an entry that is only named has no
    // instance name (its whole text is its tag).
    if (naming && naming->isTagged() && naming->getName() && naming->getName()[0])
        rename(naming->getName());
    TScriptedObject::initFromTemplate(templateSet);
}

const char* NamedObject::getName() const
{
    return name_.empty() ? nullptr : name_.c_str();
}

void NamedObject::rename(const char* name)
{
    if (!name_.empty())
        gWorldNameTable.remove(this);
    name_.assignText(name);
    if (!name_.empty())
        gWorldNameTable.insert(this);
}
