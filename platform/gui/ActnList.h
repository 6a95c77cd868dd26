/*
 * Keeps a command's caption, state and handlers in one object, so that the controls and menu items
 * linked to it can follow it through change listeners. Setters such as SetCaption store the value
 * and then call Change(), the route from a property to the listeners registered in the base class.
 * A contained action points to one action list at most, and a list holds plain pointers to its
 * actions. The concrete action and list classes at the end add a constructor and nothing else.
 */
#pragma once
// Actions: a command with its caption, state and handlers that menu items and controls link to.
#include "platform/rtl/Classes.h"
#include <QList>

class TCustomImageList;
class TContainedAction;

class TBasicAction : public TComponent {
    Q_OBJECT
public:
    explicit TBasicAction(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
    ~TBasicAction() override;
    // Runs OnExecute; true when a handler ran.
    virtual bool Execute();
    // Runs OnUpdate; true when a handler ran.
    virtual bool Update();
    TComponent* ActionComponent() const { return FActionComponent; }
    void SetActionComponent(TComponent* c) { FActionComponent = c; }
    TNotifyEvent OnExecute;
    TNotifyEvent OnUpdate;
    // Clients (controls, menu items) hear about every change of the action's properties.
    using TChangeListener = std::function<void(TBasicAction*)>;
    // Keep the returned number: std::function values cannot be compared with each other, so a
    // listener is removed by its id.
    int AddChangeListener(TChangeListener l);
    void RemoveChangeListener(int id);
protected:
    // The inline setters below call this after the field has its new value, so a listener that
    // reads the action back sees the new state.
    void Change();
private:
    TComponent* FActionComponent = nullptr;
    QList<QPair<int, TChangeListener>> FListeners;
    int FNextListener = 1;
};

class TCustomActionList : public TComponent {
    Q_OBJECT
public:
    explicit TCustomActionList(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
    int ActionCount() const { return FActions.size(); }
    TContainedAction* Actions(int i) const { return FActions.at(i); }
    void AddAction(TContainedAction* a);
    void RemoveAction(TContainedAction* a);
    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* v) { FImages = v; }
    // Runs OnUpdate of every action (the application does this when it is idle).
    void UpdateActions();
private:
    QList<TContainedAction*> FActions;
    TCustomImageList* FImages = nullptr;
};

class TContainedAction : public TBasicAction {
    Q_OBJECT
public:
    explicit TContainedAction(TComponent* AOwner = nullptr) : TBasicAction(AOwner) {}
    ~TContainedAction() override;
    TCustomActionList* ActionList() const { return FActionList; }
    void SetActionList(TCustomActionList* v);
    String Category() const { return FCategory; }
    void SetCategory(const String& v) { FCategory = v; }
    int Index() const;
private:
    TCustomActionList* FActionList = nullptr;
    String FCategory;
};

using TShortCut = unsigned short;

class TCustomAction : public TContainedAction {
    Q_OBJECT
    Q_CLASSINFO("PropType:Caption", "TCaption")
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
public:
    explicit TCustomAction(TComponent* AOwner = nullptr) : TContainedAction(AOwner) {}
    String Caption() const { return FCaption; }
    // The comparison spares the listeners a call when nothing changed. It also ends the loop when
    // a listener writes the same caption back, since the field is stored before Change() runs.
    void SetCaption(const String& v) { if (v != FCaption) { FCaption = v; Change(); } }
    String Hint() const { return FHint; }
    void SetHint(const String& v) { if (v != FHint) { FHint = v; Change(); } }
    bool Checked() const { return FChecked; }
    void SetChecked(bool v);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v) { if (v != FEnabled) { FEnabled = v; Change(); } }
    bool Visible() const { return FVisible; }
    void SetVisible(bool v) { if (v != FVisible) { FVisible = v; Change(); } }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int v) { if (v != FImageIndex) { FImageIndex = v; Change(); } }
    TShortCut ShortCut() const { return FShortCut; }
    // There is no comparison here: every write calls Change(), an equal value included.
    void SetShortCut(TShortCut v) { FShortCut = v; Change(); }
    int GroupIndex() const { return FGroupIndex; }
    // Stored without Change(), so listeners do not hear of a new group. The same holds for
    // AutoCheck and HelpContext below.
    void SetGroupIndex(int v) { FGroupIndex = v; }
    bool AutoCheck() const { return FAutoCheck; }
    void SetAutoCheck(bool v) { FAutoCheck = v; }
    int HelpContext() const { return FHelpContext; }
    void SetHelpContext(int v) { FHelpContext = v; }
    bool Execute() override;
private:
    String FCaption, FHint;
    bool FChecked = false, FEnabled = true, FVisible = true, FAutoCheck = false;
    // ImageIndex starts at -1, below any valid index, so that 0 can mean the first picture.
    int FImageIndex = -1, FGroupIndex = 0, FHelpContext = 0;
    TShortCut FShortCut = 0;
};

class TAction : public TCustomAction {
    Q_OBJECT
public:
    explicit TAction(TComponent* AOwner = nullptr) : TCustomAction(AOwner) {}
};

class TActionList : public TCustomActionList {
    Q_OBJECT
public:
    explicit TActionList(TComponent* AOwner = nullptr) : TCustomActionList(AOwner) {}
};

// The action manager of the main window: an action list that also keeps its action bars' layout,
// which nothing here draws.
class TActionManager : public TCustomActionList {
    Q_OBJECT
public:
    explicit TActionManager(TComponent* AOwner = nullptr) : TCustomActionList(AOwner) {}
};
