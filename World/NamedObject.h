// Scripted objects with a name, through which scripts and references find them in the
// world's name table (World/WorldNameTable.h), and the abstract base of world objects.
#pragma once

#include "World/TScriptedObject.h"

#include <cstdint>

class WorldObject;

class NamedObject : public TScriptedObject {
public:
    // Unnamed, hash 0, no bucket link.
    NamedObject() = default;
    // Leaves the name table, then the name is freed.
    ~NamedObject() override;

    // Renames to the text after the template naming entry's tag (the instance name) when
    // there is one, then TScriptedObject::initFromTemplate: a "setName" property applied
    // to the instance still wins.
    void initFromTemplate(const PropertySet* templateSet) override;
    // 5. The object's own name; null when it is empty.
    const char* getName() const override;
    // 10. Leaves the table when named, takes the text (null or empty: unnamed) and enters
    // the table again when the new name is not empty.
    virtual void rename(const char* name);

    const String& name() const { return name_; }
    uint32_t nameHash() const { return hash_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    friend class WorldNameTable;

    String name_;
    uint32_t hash_ = 0;
    NamedObject* nextInBucket_ = nullptr;
};

// What a world object adds below a named object: its sibling and active-list links.
class WorldObjectStub : public NamedObject {
public:
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

protected:
    WorldObject* nextSibling_ = nullptr;
    WorldObject* previousSibling_ = nullptr;
    WorldObject* nextActive_ = nullptr;
    WorldObject* previousActive_ = nullptr;
};
