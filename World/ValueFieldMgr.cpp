#include "World/ValueFieldMgr.h"

#include "World/TypedObjectPool.h"
#include "World/WValueField.h"

constinit ValueFieldMgr gValueFieldMgr;

WValueField* ValueFieldMgr::findField(const ParserType* scriptClass) const
{
    for (WValueField* field = head_; field; field = field->next)
        if (field->scriptClass == scriptClass)
            return field;
    return nullptr;
}

WValueField* ValueFieldMgr::fieldFor(ParserType* scriptClass)
{
    if (WValueField* field = findField(scriptClass))
        return field;
    auto* field = static_cast<WValueField*>(gTypedObjectPool.allocate(&WValueField::sClass));
    if (!field)
        return nullptr;
    field->scriptClass = scriptClass;
    field->previous = nullptr;
    field->next = head_;
    if (head_)
        head_->previous = field;
    else
        tail_ = field;
    head_ = field;
    return field;
}

void ValueFieldMgr::clear()
{
    ++clearCount_;
    WValueField* field = head_;
    head_ = tail_ = nullptr;
    while (field) {
        WValueField* next = field->next;
        gTypedObjectPool.free(field);
        field = next;
    }
}
