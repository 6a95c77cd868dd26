/*
 * Keeps an item's back pointer and its collection's list in step through insertItem and
 * removeItem, which the item's constructor and destructor call, so deleting an item also takes it
 * out of the list.
 */
#include "platform/rtl/Collections.h"

TCollectionItem::TCollectionItem(TCollection* Collection)
{
    if (Collection)
        Collection->insertItem(this);
}

TCollectionItem::~TCollectionItem()
{
    if (FCollection)
        FCollection->removeItem(this);
}

int TCollectionItem::Index() const
{
    return FCollection ? int(FCollection->FItems.indexOf(const_cast<TCollectionItem*>(this))) : -1;
}

TCollection::TCollection(TItemFactory ItemFactory, QObject* Owner)
    : TPersistent(Owner), FItemFactory(std::move(ItemFactory))
{
}

TCollection::~TCollection()
{
    Clear();
}

TCollectionItem* TCollection::Add()
{
    if (!FItemFactory)
        return nullptr;
    TCollectionItem* item = FItemFactory(this);
    // An item built with this collection as constructor argument is already in the list.
    if (item && item->FCollection != this)
        insertItem(item);
    return item;
}

void TCollection::Delete(int Index)
{
    delete FItems.at(Index);
}

void TCollection::Clear()
{
    // The item's destructor shrinks FItems, which ends the loop.
    while (!FItems.isEmpty())
        delete FItems.last();
}

void TCollection::insertItem(TCollectionItem* Item)
{
    if (Item->FCollection)
        Item->FCollection->removeItem(Item);
    FItems.append(Item);
    Item->FCollection = this;
}

void TCollection::removeItem(TCollectionItem* Item)
{
    FItems.removeOne(Item);
    Item->FCollection = nullptr;
}
