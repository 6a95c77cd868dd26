#pragma once
// TCollection / TCollectionItem: an owned, ordered list of items whose published properties
// (Q_PROPERTYs of the item class) are stored with the component that holds the collection and
// reached by reflection, as form translation does ("ilList.PngImages[0].Name").
#include "platform/rtl/Classes.h"
#include <QList>
#include <functional>

class TCollection;

class TCollectionItem : public TPersistent {
    Q_OBJECT
public:
    explicit TCollectionItem(TCollection* Collection = nullptr);
    ~TCollectionItem() override;

    TCollection* Collection() const { return FCollection; }
    // Position in the collection, -1 when the item belongs to none.
    int Index() const;
    virtual String DisplayName() const { return ClassName(); }

private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
};

class TCollection : public TPersistent {
    Q_OBJECT
public:
    // Makes a new item of the collection's item class, already inserted into the collection.
    using TItemFactory = std::function<TCollectionItem*(TCollection* Collection)>;

    explicit TCollection(TItemFactory ItemFactory, QObject* Owner = nullptr);
    ~TCollection() override;

    int Count() const { return int(FItems.size()); }
    TCollectionItem* Items(int Index) const { return FItems.at(Index); }
    TCollectionItem* Add();
    void Delete(int Index);
    void Clear();
    QObject* Owner() const { return parent(); }

private:
    friend class TCollectionItem;
    void insertItem(TCollectionItem* Item);
    void removeItem(TCollectionItem* Item);

    TItemFactory FItemFactory;
    QList<TCollectionItem*> FItems;
};
