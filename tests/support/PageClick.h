#pragma once
// A click on an element of a page as the user's mouse makes it: the pointer moves there and the
// button goes down and up through the window system's events to the engine's view (a script's
// click() is what a page could do by itself, and the program refuses to act on that).
#include "Components/browser/HostedWB.h"
#include <QTest>
#include <QVariantList>
#include <QWebEngineView>

namespace testsupport {

// Clicks the middle of the first element that matches the selector (no single quotes in it),
// scrolled into view first. False when the page has no such element or no view to click.
inline bool ClickInPage(THostedWB* aBrowser, const QString& aSelector)
{
    const QVariantList r =
        aBrowser
            ->EvaluateScript(QStringLiteral("(function(){var e=document.querySelector('%1');if(!e)return [];"
                                            "e.scrollIntoView({block:'center'});var b=e.getBoundingClientRect();"
                                            "return [b.left+b.width/2,b.top+b.height/2];})()")
                                 .arg(aSelector),
                             5000)
            .toList();
    QWidget* view = aBrowser->View() ? aBrowser->View()->focusProxy() : nullptr;
    if (r.size() != 2 || !view)
        return false;
    const QPoint at(qRound(r[0].toDouble()), qRound(r[1].toDouble()));
    QTest::mouseMove(view, at);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
    return true;
}

}  // namespace testsupport
