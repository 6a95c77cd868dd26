#pragma once
// A private program folder, user folder and runtime folder per test, so that settings, lock
// files and instance sockets of one test never meet another's.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "support/ProgramSandbox.h"
#include "support/Wait.h"

using testsupport::RunEventsFor;
using testsupport::WaitUntil;

void WriteTextFile(const QString& path, const QByteArray& bytes);
QByteArray ReadTextFile(const QString& path);

class RunnerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // const.dat of the private program folder: the shipped identity plus extra lines.
    void ShipConst(const QByteArray& extraLines = {});
    // Lines for the user's setting.dat ([setting] is added).
    void UserSettings(const QByteArray& lines);
    QString UserFolder() const { return sandbox.ConfigHome() + "/RunnerTest/"; }

    testsupport::ProgramSandbox sandbox;
    QString program;
    QString runtime;
};
