#pragma once
// Text contrast of the generated skins: the relative luminance and contrast ratio of the WCAG
// formula, and the check every generated skin passes (each text colour against the background it
// is drawn on, at least 4.5 : 1).
#include <QColor>
#include <QList>
#include <QString>

namespace skingen {

constexpr double kMinContrast = 4.5;

// Relative luminance of an sRGB colour (0 black .. 1 white).
double RelativeLuminance(const QColor& C);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double ContrastRatio(const QColor& A, const QColor& B);

struct TextPair {
    QString Where;  // the record and state, for the message
    QColor Text, Background;
};

class ContrastCheck {
public:
    void Add(const QString& Where, const QColor& Text, const QColor& Background);
    const QList<TextPair>& Pairs() const { return FPairs; }
    // The pairs below kMinContrast, one line each ("where: ratio").
    QStringList Failures() const;
    double Lowest() const;
    // "Text contrast checked: <n> pairs, lowest <r>:1" (the line the skin's comments carry).
    QString Summary() const;

private:
    QList<TextPair> FPairs;
};

// Reads a Summary() line back: the number of pairs and the lowest ratio; false when Text holds none.
bool ParseSummary(const QString& Text, int* Pairs, double* Lowest);

}  // namespace skingen
