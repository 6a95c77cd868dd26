#pragma once
// Message numbers and records of the common controls (tab control, header, list view), as the
// self-drawn controls of ComCtrls answer them.
#include "platform/gui/core/Messages.h"
#include "platform/gui/core/WinApi.h"

// Tab control. TCM_GETITEMRECT: WParam the tab, LParam a TRect* (client coordinates).
// TCM_ADJUSTRECT: WParam 0 turns a window rectangle (LParam TRect*) into the display rectangle
// where the pages lie, non-zero the other way. TCM_HITTEST: LParam a TCHITTESTINFO*.
enum : UINT {
    TCM_FIRST = 0x1300, TCM_GETITEMCOUNT = TCM_FIRST + 4, TCM_GETITEMRECT = TCM_FIRST + 10,
    TCM_GETCURSEL = TCM_FIRST + 11, TCM_SETCURSEL = TCM_FIRST + 12, TCM_HITTEST = TCM_FIRST + 13,
    TCM_ADJUSTRECT = TCM_FIRST + 40, TCM_SETITEMSIZE = TCM_FIRST + 41, TCM_GETROWCOUNT = TCM_FIRST + 44,
};
enum : UINT { TCHT_NOWHERE = 1, TCHT_ONITEMICON = 2, TCHT_ONITEMLABEL = 4, TCHT_ONITEM = 6 };
struct TCHITTESTINFO {
    TPoint pt;
    UINT flags = 0;
};

// Header. HDM_GETITEMRECT: WParam the item, LParam a TRect*. HDM_GETORDERARRAY: WParam the room,
// LParam an int array filled with the items in the order they show. HDM_HITTEST: LParam an
// HDHITTESTINFO* whose pt is in the header's client coordinates.
// HDM_SETORDERARRAY: WParam the count, LParam the items in the order they are to show (every item
// once; anything else is refused with 0). HDM_ORDERTOINDEX: WParam a position, answers its item.
// Items keep their numbers when they move: item k is the list's column whose ID is k.
enum : UINT {
    HDM_FIRST = 0x1200, HDM_GETITEMCOUNT = HDM_FIRST + 0, HDM_HITTEST = HDM_FIRST + 6,
    HDM_GETITEMRECT = HDM_FIRST + 7, HDM_ORDERTOINDEX = HDM_FIRST + 15, HDM_GETORDERARRAY = HDM_FIRST + 17,
    HDM_SETORDERARRAY = HDM_FIRST + 18,
};
// Notifications of the header to the list (WM_NOTIFY, LParam an NMHEADER*). HDN_BEGINDRAG: an item
// is about to be dragged to a new place (answer non-zero to refuse); HDN_ENDDRAG: it was dropped,
// pitem->iOrder the position it goes to (answer non-zero to keep the old order).
struct NMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};
enum : UINT { HDI_ORDER = 0x80 };
struct HDITEM {
    UINT mask = 0;
    int iOrder = 0;
};
struct NMHEADER {
    NMHDR hdr;
    int iItem = -1;
    int iButton = 0;
    HDITEM* pitem = nullptr;
};
enum : UINT { HDN_FIRST = 0u - 300u, HDN_BEGINDRAG = HDN_FIRST - 10, HDN_ENDDRAG = HDN_FIRST - 11 };
enum : UINT { HHT_NOWHERE = 0x1, HHT_ONHEADER = 0x2, HHT_ONDIVIDER = 0x4, HHT_ONDIVOPEN = 0x8,
              HHT_ABOVE = 0x100, HHT_BELOW = 0x200, HHT_TORIGHT = 0x400, HHT_TOLEFT = 0x800 };
struct HDHITTESTINFO {
    TPoint pt;
    UINT flags = 0;
    int iItem = -1;
};

// List view.
enum : UINT {
    LVM_FIRST = 0x1000, LVM_GETITEMCOUNT = LVM_FIRST + 4, LVM_GETHEADER = LVM_FIRST + 31,
    LVM_GETTOPINDEX = LVM_FIRST + 39, LVM_GETCOUNTPERPAGE = LVM_FIRST + 40,
};
