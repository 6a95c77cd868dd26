#pragma once
// A real main window in a temporary home: settings, user data and the autostart folder live under
// a QTemporaryDir; the program folder is the build's (shipped files). Message boxes are answered
// by the test through the modal-shown seam, and every text they showed is kept.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include "support/Scoped.h"
#include "support/Wait.h"

using testsupport::RunEventsFor;
using testsupport::WaitUntil;

class TfrmMain;

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Settings written into the user's settings file before the window exists.
    void setSetting(const QString& name, const QString& value);
    TfrmMain* makeWindow();
    void destroyWindow();
    // Answers the next message boxes with these modal results, in order (then mrCancel).
    void answerBoxes(const QList<int>& answers);
    QString userDataPath() const;

    QTemporaryDir root;
    QString home;
    TfrmMain* win = nullptr;
    QStringList boxTexts;  // texts of the message boxes shown
    QList<int> boxAnswers;

private:
    testsupport::ScopedEnv savedEnv;
};
