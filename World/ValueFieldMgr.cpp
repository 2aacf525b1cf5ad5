/*
 * Keeps the level's value fields on a doubly linked list, one per script class. fieldFor searches
 * it before taking a pool slot, which is what keeps classes from appearing twice.
 */
#include "World/ValueFieldMgr.h"

#include "World/TypedObjectPool.h"
#include "World/WValueField.h"

constinit ValueFieldMgr gValueFieldMgr;

WValueField* ValueFieldMgr::findField(const ParserType* type) const
{
    for (WValueField* field = head_; field; field = field->next)
        if (field->scriptClass == type)
            return field;
    return nullptr;
}

WValueField* ValueFieldMgr::fieldFor(ParserType* type)
{
    if (WValueField* field = findField(type))
        return field;
    auto* field = static_cast<WValueField*>(gTypedObjectPool.allocate(&WValueField::sClass));
    if (!field)
        return nullptr;
    // Set before linking, since findField compares it on each listed field.
    field->scriptClass = type;
    link(field);
    return field;
}

void ValueFieldMgr::clear()
{
    ++clearCount_;
    // Each field takes itself off the list as it is destroyed.
    while (WValueField* field = head_) {
        // A field outside the pool's slots is only unlinked, as its memory is not the pool's to
        // free.
        if (gTypedObjectPool.isSlot(field))
            gTypedObjectPool.free(field);
        else
            unlink(field);
    }
}

void ValueFieldMgr::link(WValueField* field)
{
    field->previous = nullptr;
    field->next = head_;
    if (head_)
        head_->previous = field;
    else
        tail_ = field;
    head_ = field;
}

// Does nothing for a field already off the list: its previous is null and it is not the head.
void ValueFieldMgr::unlink(WValueField* field)
{
    if (field->previous)
        field->previous->next = field->next;
    else if (head_ == field)
        head_ = field->next;
    else
        return;
    if (field->next)
        field->next->previous = field->previous;
    else
        tail_ = field->previous;
    field->next = field->previous = nullptr;
}
