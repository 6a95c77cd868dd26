/*
 * Measures how readable a text colour is on its background: two colours become luminances, those
 * become a ratio, and a ContrastCheck stores the pairs it is given and judges them only when
 * asked. Failures() and Lowest() work the ratios out anew from the stored pairs. ParseSummary()
 * reads back the line Summary() writes, so the wording of the two must change together.
 */
#include "tools/skins/SkinContrast.h"
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace skingen {

namespace {
double channel(int v)
{
    // Values up to 10 take the straight branch (10 / 255 = 0.0392), 11 and above the power curve.
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
}  // namespace

double RelativeLuminance(const QColor& C)
{
    return 0.2126 * channel(C.red()) + 0.7152 * channel(C.green()) + 0.0722 * channel(C.blue());
}

double ContrastRatio(const QColor& A, const QColor& B)
{
    const double la = RelativeLuminance(A), lb = RelativeLuminance(B);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void ContrastCheck::Add(const QString& Where, const QColor& Text, const QColor& Background)
{
    FPairs.append({Where, Text, Background});
}

QStringList ContrastCheck::Failures() const
{
    QStringList out;
    for (const TextPair& p : FPairs) {
        const double r = ContrastRatio(p.Text, p.Background);
        if (r < kMinContrast)
            out << QStringLiteral("%1: %2 on %3 is %4:1").arg(p.Where, p.Text.name(), p.Background.name())
                       .arg(r, 0, 'f', 2);
    }
    return out;
}

double ContrastCheck::Lowest() const
{
    // The greatest ratio there is, so a check without pairs reports 21.
    double lowest = 21.0;
    for (const TextPair& p : FPairs)
        lowest = std::min(lowest, ContrastRatio(p.Text, p.Background));
    return lowest;
}

QString ContrastCheck::Summary() const
{
    // Rounded down, so the line never claims more than was measured.
    const double shown = std::floor(Lowest() * 100.0) / 100.0;
    return QStringLiteral("Text contrast checked: %1 pairs, lowest %2:1").arg(FPairs.size()).arg(shown, 0, 'f', 2);
}

bool ParseSummary(const QString& Text, int* Pairs, double* Lowest)
{
    // Not anchored: the line is found anywhere in Text, also behind a theme's comment.
    static const QRegularExpression re(QStringLiteral("Text contrast checked: (\\d+) pairs, lowest ([0-9.]+):1"));
    const QRegularExpressionMatch m = re.match(Text);
    if (!m.hasMatch())
        return false;
    *Pairs = m.captured(1).toInt();
    *Lowest = m.captured(2).toDouble();
    return true;
}

}  // namespace skingen
