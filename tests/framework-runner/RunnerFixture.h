#pragma once
// A private program folder, user folder and runtime folder per test, so that settings, lock
// files and instance sockets of one test never meet another's.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

void WriteTextFile(const QString& path, const QByteArray& bytes);
QByteArray ReadTextFile(const QString& path);
// Processes events until pred is true or ms have passed; returns pred().
bool PumpUntil(const std::function<bool()>& pred, int ms = 3000);

class RunnerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // const.dat of the private program folder: the shipped identity plus extra lines.
    void ShipConst(const QByteArray& extraLines = {});
    // Lines for the user's setting.dat ([setting] is added).
    void UserSettings(const QByteArray& lines);
    QString UserFolder() const { return root.path() + "/config/RunnerTest/"; }

    QTemporaryDir root;
    QString program;
    QString runtime;

private:
    QList<QPair<QByteArray, QByteArray>> saved;
};
