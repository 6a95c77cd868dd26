#include "framework/private/CLTestWindowMap.h"

#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenus.h"
#include "platform/gui/ComCtrls.h"
#include "platform/gui/Controls.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMetaProperty>
#include <QSaveFile>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

namespace {
QJsonObject rectOf(QPoint topLeft, int w, int h)
{
    return QJsonObject{{QStringLiteral("x"), topLeft.x()}, {QStringLiteral("y"), topLeft.y()},
                       {QStringLiteral("w"), w}, {QStringLiteral("h"), h}};
}

// The published properties of plain types (texts, numbers, switches): enough to see a check box
// ticked, a spin value or a selected entry change.
QJsonObject propertiesOf(const QObject* o)
{
    QJsonObject props;
    const QMetaObject* mo = o->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (!p.isReadable())
            continue;
        const int type = p.metaType().id();
        if (type != QMetaType::Bool && type != QMetaType::Int && type != QMetaType::Double
            && type != QMetaType::QString && type != QMetaType::QUrl)
            continue;
        props.insert(QString::fromLatin1(p.name()), QJsonValue::fromVariant(p.read(o)));
    }
    return props;
}

class WindowMap {
public:
    explicit WindowMap(String path) : FPath(std::move(path)) {}
    void write()
    {
        // A bench that times the main thread pauses the map while it measures: a user's program
        // writes none.
        if (QFileInfo::exists(FPath + QStringLiteral(".pause")))
            return;
        QJsonArray controls, widgets, menus;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            if (auto* menu = qobject_cast<QMenu*>(top))
                menus.append(describeMenu(menu));
            else if (auto* level = dynamic_cast<TspSkinPopupWindow*>(FindControl(top)))
                menus.append(describeSkinMenu(level));
            else if (auto* list = dynamic_cast<TspPopupListBox*>(FindControl(top)))
                menus.append(describeDropDown(list));
            else
                walkWidget(top, controls, widgets);
        }
        QJsonObject root;
        root.insert(QStringLiteral("controls"), controls);
        root.insert(QStringLiteral("widgets"), widgets);
        root.insert(QStringLiteral("menus"), menus);
        QWidget* grabber = QWidget::mouseGrabber();
        root.insert(QStringLiteral("mouseGrabber"), grabber ? describe(grabber) : QJsonValue());
        QWidget* active = QApplication::activeWindow();
        root.insert(QStringLiteral("activeWindow"), active ? describe(active) : QJsonValue());
        // A window shut off by a modal one ignores the window manager's close request; a keyboard
        // grab keeps the window manager's keys from it.
        QWidget* modal = QApplication::activeModalWidget();
        root.insert(QStringLiteral("modalWindow"), modal ? describe(modal) : QJsonValue());
        QWidget* keyboard = QWidget::keyboardGrabber();
        root.insert(QStringLiteral("keyboardGrabber"), keyboard ? describe(keyboard) : QJsonValue());
        // The control that has the keyboard focus (a field hosted in a control counts as that
        // control), where Tab moved it.
        TWinControl* focused = nullptr;
        for (QWidget* f = QApplication::focusWidget(); f && !focused; f = f->isWindow() ? nullptr : f->parentWidget())
            focused = FindControl(f);
        root.insert(QStringLiteral("focus"), focused ? QJsonValue(pathOf(focused)) : QJsonValue());
        const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
        if (bytes == FLast)
            return;
        QSaveFile f(FPath);
        if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit())
            FLast = bytes;
    }

private:
    static QJsonValue describe(QWidget* w)
    {
        if (TWinControl* c = FindControl(w))
            return pathOf(c);
        return QString::fromLatin1(w->metaObject()->className());
    }
    // An open menu's entries with their places, so that a test can click one.
    static QJsonObject describeMenu(QMenu* menu)
    {
        QJsonArray items;
        for (QAction* a : menu->actions()) {
            const QRect r = menu->actionGeometry(a);
            if (a->isSeparator() || !a->isVisible() || r.isEmpty())
                continue;
            QJsonObject o = rectOf(menu->mapToGlobal(r.topLeft()), r.width(), r.height());
            o.insert(QStringLiteral("text"), a->text().remove(QLatin1Char('&')));
            o.insert(QStringLiteral("enabled"), a->isEnabled());
            o.insert(QStringLiteral("checked"), a->isChecked());
            o.insert(QStringLiteral("submenu"), a->menu() != nullptr);
            items.append(o);
        }
        QJsonObject m = rectOf(menu->mapToGlobal(QPoint(0, 0)), menu->width(), menu->height());
        m.insert(QStringLiteral("items"), items);
        return m;
    }
    // A level of an open skinned menu, described as a menu.
    static QJsonObject describeSkinMenu(TspSkinPopupWindow* level)
    {
        QJsonArray items;
        const QPoint origin = level->Handle()->mapToGlobal(QPoint(0, 0));
        for (TspSkinMenuItem* it : level->ItemList) {
            const TRect r = it->ObjectRect;
            if (!it->FVisible || !it->MenuItem || it->IsSeparator())
                continue;
            QJsonObject o = rectOf(origin + QPoint(r.Left, r.Top), r.Right - r.Left, r.Bottom - r.Top);
            o.insert(QStringLiteral("text"), it->MenuItem->Caption().remove(QLatin1Char('&')));
            o.insert(QStringLiteral("enabled"), it->MenuItem->Enabled());
            o.insert(QStringLiteral("checked"), it->MenuItem->Checked());
            o.insert(QStringLiteral("submenu"), it->SubCount() > 0);
            items.append(o);
        }
        QJsonObject m = rectOf(origin, level->Width(), level->Height());
        m.insert(QStringLiteral("grabbed"), level->InputGrabbed());
        m.insert(QStringLiteral("items"), items);
        return m;
    }
    // An open drop-down list of a combo box, described as a menu of its visible rows.
    static QJsonObject describeDropDown(TspPopupListBox* list)
    {
        QJsonArray items;
        TspListBox* inner = list->ListBox;
        const QPoint origin = inner->Handle()->mapToGlobal(QPoint(0, 0));
        for (int i = inner->TopIndex(); i < inner->Items()->Count(); ++i) {
            const TRect r = inner->ItemRect(i);
            if (r.Top >= inner->Height())
                break;
            const int bottom = std::min(r.Bottom, inner->Height());
            QJsonObject o = rectOf(origin + QPoint(r.Left, r.Top), r.Right - r.Left, bottom - r.Top);
            o.insert(QStringLiteral("text"), inner->Items()->Strings(i));
            o.insert(QStringLiteral("enabled"), true);
            o.insert(QStringLiteral("checked"), i == inner->ItemIndex());
            o.insert(QStringLiteral("submenu"), false);
            items.append(o);
        }
        QJsonObject m = rectOf(list->Handle()->mapToGlobal(QPoint(0, 0)), list->Width(), list->Height());
        m.insert(QStringLiteral("items"), items);
        return m;
    }
    static String pathOf(const TControl* c)
    {
        String p = c->Name();
        for (const TControl* x = c->Parent(); x; x = x->Parent())
            p = x->Name() + QLatin1Char('.') + p;
        return p;
    }
    // The objects a form controller draws on the window's frame (caption buttons, the frame's
    // main-menu items, the caption), with their screen places: they are no controls of their own.
    static QJsonArray frameObjectsOf(TControl* c)
    {
        QJsonArray out;
        auto* form = dynamic_cast<TCustomForm*>(c);
        TspSkinForm* sf = form ? TspSkinForm::GetSkinForm(form) : nullptr;
        if (!sf)
            return out;
        for (TspActiveSkinObject* obj : sf->ObjectList) {
            const TRect r = obj->ScreenRect();
            QJsonObject o = rectOf(QPoint(r.Left, r.Top), r.Right - r.Left, r.Bottom - r.Top);
            o.insert(QStringLiteral("id"), obj->IDName);
            o.insert(QStringLiteral("enabled"), obj->Enabled);
            bool visible = obj->Visible;
            QString kind = QStringLiteral("other");
            if (auto* b = dynamic_cast<TspSkinStdButtonObject*>(obj)) {
                kind = QStringLiteral("captionButton");
                o.insert(QStringLiteral("command"), int(b->Command));
            } else if (auto* m = dynamic_cast<TspSkinMainMenuItem*>(obj)) {
                kind = QStringLiteral("mainMenuItem");
                visible = visible && m->ItemVisible;
                o.insert(QStringLiteral("text"), m->MenuItem ? m->MenuItem->Caption().remove(QLatin1Char('&')) : QString());
            } else if (dynamic_cast<TspSkinCaptionObject*>(obj)) {
                kind = QStringLiteral("caption");
            }
            o.insert(QStringLiteral("kind"), kind);
            o.insert(QStringLiteral("visible"), visible);
            out.append(o);
        }
        return out;
    }
    // The rows of a report list in view: each row's item index, each cell's text and the screen
    // place its text is drawn in (the first column's label, then each sub-item's), so a test reads
    // what a cell holds and looks at how it is drawn.
    static QJsonArray rowsOf(const TCustomListView* list)
    {
        QJsonArray rows;
        const auto screen = [list](const TRect& r) {
            const TPoint p = list->ClientToScreen(Point(r.Left, r.Top));
            return rectOf(QPoint(p.X, p.Y), r.Right - r.Left, r.Bottom - r.Top);
        };
        const int end = std::min(list->Items()->Count(), std::max(0, list->TopIndex()) + list->CountPerPage() + 1);
        for (int i = std::max(0, list->TopIndex()); i < end; ++i) {
            const TListItem* item = list->Items()->Item(i);
            QJsonArray texts{item->Caption()};
            QJsonArray cells{screen(list->GetItemRect(i, drLabel))};
            for (int column = 1; column < list->Columns()->Count(); ++column) {
                texts.append(column - 1 < item->SubItems()->Count() ? item->SubItems()->Strings(column - 1) : String());
                cells.append(screen(list->SubItemRect(i, column, drLabel)));
            }
            rows.append(QJsonObject{{QStringLiteral("index"), i}, {QStringLiteral("texts"), texts},
                                    {QStringLiteral("cells"), cells}});
        }
        return rows;
    }
    void addControl(TControl* c, QPoint topLeft, QJsonArray& controls)
    {
        QJsonObject o = rectOf(topLeft, c->Width(), c->Height());
        o.insert(QStringLiteral("path"), pathOf(c));
        o.insert(QStringLiteral("name"), c->Name());
        o.insert(QStringLiteral("class"), c->ClassName());
        o.insert(QStringLiteral("props"), propertiesOf(c));
        if (const QJsonArray objects = frameObjectsOf(c); !objects.isEmpty())
            o.insert(QStringLiteral("frameObjects"), objects);
        if (auto* list = dynamic_cast<TCustomListView*>(c); list && list->ViewStyle() == vsReport)
            o.insert(QStringLiteral("rows"), rowsOf(list));
        // What a control keeps for the map itself (a browser view: its page's elements).
        for (const QByteArray& name : c->dynamicPropertyNames())
            if (name.startsWith("testMap."))
                o.insert(QString::fromLatin1(name.mid(8)),
                         QJsonDocument::fromJson(c->property(name.constData()).toString().toUtf8()).array());
        controls.append(o);
    }
    // Controls are found through their window; a control's windowless children through it.
    void walkWidget(QWidget* w, QJsonArray& controls, QJsonArray& widgets)
    {
        if (!w->isVisible())
            return;
        if (TWinControl* c = FindControl(w)) {
            addControl(c, w->mapToGlobal(QPoint(0, 0)), controls);
            for (int i = 0; i < c->ControlCount(); ++i) {
                TControl* child = c->Controls(i);
                if (!dynamic_cast<TWinControl*>(child) && child->Visible())
                    // A windowless control sits in its parent's client area, inside any frame
                    // the parent draws itself.
                    addControl(child, [&] {
                        const TPoint p = c->ClientToScreen(Point(child->Left(), child->Top()));
                        return QPoint(p.X, p.Y);
                    }(), controls);
            }
        } else {
            const QMetaObject* mo = w->metaObject();
            const bool telling = mo->indexOfProperty("text") >= 0 || mo->indexOfProperty("url") >= 0;
            if (telling) {
                QJsonObject o = rectOf(w->mapToGlobal(QPoint(0, 0)), w->width(), w->height());
                o.insert(QStringLiteral("class"), QString::fromLatin1(mo->className()));
                o.insert(QStringLiteral("window"), describe(w->window()));
                o.insert(QStringLiteral("props"), propertiesOf(w));
                widgets.append(o);
            }
        }
        for (QObject* o : w->children())
            if (auto* child = qobject_cast<QWidget*>(o); child && !child->isWindow())
                walkWidget(child, controls, widgets);
    }

    String FPath;
    QByteArray FLast;
};
}  // namespace

void CLTestWindowMapStart(const String& path)
{
    auto* timer = new QTimer(qApp);
    auto map = std::make_shared<WindowMap>(path);
    QObject::connect(timer, &QTimer::timeout, timer, [map] { map->write(); });
    timer->start(150);
}
