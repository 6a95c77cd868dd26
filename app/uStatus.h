#pragma once
// TfrmStatus: the one-line status text with a one-step memory; the main window mirrors it into its
// status bar on every change. UpdateTaskStatus: the text that counts the queue's running tasks.
#include "platform/gui/Forms.h"

class TspSkinStdLabel;
class TMultiDownloader;

class TfrmStatus : public TFrame {
    Q_OBJECT
public:
    explicit TfrmStatus(TComponent* AOwner = nullptr);

    // Shows aInfo and remembers the text shown before it.
    void SetStatusInfo(const String& aInfo);
    // Shows the remembered text again (it stays remembered).
    void SetBackInfo();

    String StatusInfo;
    String BackInfo;
    TNotifyEvent StatusInfoChange;

    TspSkinStdLabel* lblStatus = nullptr;

private:
    void showText(const String& aText);
};

// Language texts are never used as printf formats: only "%d" is replaced by the number, anything
// else (%s, %n, ...) stays as it is written.
String FormatTaskCount(const String& aText, int aCount);
// The tasks that hold a slot or wait for one: every state but ready, finished and failed.
int RunningTaskCount(TMultiDownloader* aQueue);
// "Info.NoTask", "Info.OneTask", or "Info.MultiTask" with the count.
String TaskStatusText(int aCount);
// Counts the queue's running tasks and shows the text on the status line. The caller refreshes
// its list commands afterwards.
void UpdateTaskStatus(TMultiDownloader* aQueue, TfrmStatus* aStatus);
