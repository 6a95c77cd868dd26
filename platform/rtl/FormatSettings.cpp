/*
 * Keeps one decimal separator for the whole process, read from the system locale on first use
 * unless the locale gives none.
 */
#include "platform/rtl/FormatSettings.h"
#include <QLocale>

namespace {
QChar& decimalSeparator()
{
    static QChar sep = [] {
        const QString p = QLocale::system().decimalPoint();
        return p.isEmpty() ? QChar(u'.') : p.at(0);
    }();
    return sep;
}
}  // namespace

QChar DecimalSeparator() { return decimalSeparator(); }
void SetDecimalSeparator(QChar Value) { decimalSeparator() = Value; }
