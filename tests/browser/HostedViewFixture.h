// A browser view laid out in a shown window of its own, its base folder a temporary folder the
// case may write into: the fixture of the cases that drive a real page in the view.
#pragma once
#include "Components/browser/HostedWB.h"
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include "support/Wait.h"

class HostedViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auto* layout = new QVBoxLayout(&win);
        wb = new THostedWB(nullptr);
        wb->SetBaseFolder(dir.path());
        wb->SetBounds(0, 0, 400, 300);
        layout->addWidget(wb->Handle());
        win.resize(420, 360);
        win.show();
    }

    void TearDown() override { delete wb; }

    // Loads a string document and waits up to timeoutMs until its script has set window.ready.
    void load(const String& html, int timeoutMs = 30000)
    {
        wb->LoadFromWideString(html);
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return wb->ReadyState() == 4 && js("window.ready === 1").toBool(); }, timeoutMs))
            << "page did not load";
    }

    QVariant js(const String& expr) { return wb->EvaluateScript(expr); }

    QTemporaryDir dir;
    QWidget win;
    THostedWB* wb = nullptr;
};
