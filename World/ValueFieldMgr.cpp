#include "World/ValueFieldMgr.h"

#include "World/TypedObjectPool.h"
#include "World/WValueField.h"

constinit ValueFieldMgr gValueFieldMgr;

WValueField* ValueFieldMgr::findField(const ParserType* type) const
{
    for (WValueField* field = head_; field; field = field->next_)
        if (field->type_ == type)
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
    field->setType(type);
    link(field);
    return field;
}

void ValueFieldMgr::clear()
{
    ++clearCount_;
    // Each field takes itself off the list as it is destroyed.
    while (WValueField* field = head_) {
        if (gTypedObjectPool.isSlot(field))
            gTypedObjectPool.free(field);
        else
            unlink(field);
    }
}

void ValueFieldMgr::link(WValueField* field)
{
    field->previous_ = nullptr;
    field->next_ = head_;
    if (head_)
        head_->previous_ = field;
    else
        tail_ = field;
    head_ = field;
}

void ValueFieldMgr::unlink(WValueField* field)
{
    if (field->previous_)
        field->previous_->next_ = field->next_;
    else if (head_ == field)
        head_ = field->next_;
    else
        return;
    if (field->next_)
        field->next_->previous_ = field->previous_;
    else
        tail_ = field->previous_;
    field->next_ = field->previous_ = nullptr;
}
