#pragma once
// The format settings that controls show numbers with. The number conversions (Convert.h) write
// "." and read both "." and ","; they do not depend on these.
#include <QChar>

// The decimal separator: the system locale's at start; SetDecimalSeparator changes it for the
// whole program (tests pin it).
QChar DecimalSeparator();
void SetDecimalSeparator(QChar Value);
