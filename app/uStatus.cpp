/*
 * Shows a one-line status text and words the number of running tasks for it. UpdateTaskStatus
 * counts with RunningTaskCount, words the result with TaskStatusText and passes it to
 * SetStatusInfo, which ends in showText like SetBackInfo does.
 */
#include "app/uStatus.h"

#include "Components/skin/SkinCtrls.h"
#include "downloads/MultiDownloader.h"
#include "framework/CLEngine.h"

namespace {

String appText(const String& aKey, const String& aBuiltIn)
{
    TCLEngine* engine = GetCLEngine();
    const String text = engine ? engine->GetAppString(aKey) : String();
    return text.isEmpty() ? aBuiltIn : text;
}

}  // namespace

TfrmStatus::TfrmStatus(TComponent* AOwner) : TFrame(AOwner)
{
    SetName(QStringLiteral("frmStatus"));
    SetBounds(0, 0, 400, 20);
    lblStatus = new TspSkinStdLabel(this);
    lblStatus->SetName(QStringLiteral("lblStatus"));
    lblStatus->SetParent(this);
    lblStatus->SetAlign(alClient);
    lblStatus->SetCaption(String());
}

// Both callers set StatusInfo first, so a StatusInfoChange handler already reads the new text
// there.
void TfrmStatus::showText(const String& aText)
{
    lblStatus->SetCaption(aText);
    if (StatusInfoChange)
        StatusInfoChange(this);
}

void TfrmStatus::SetStatusInfo(const String& aInfo)
{
    // Must come before the next line overwrites StatusInfo. Setting the same text twice makes both
    // fields equal, and the older text is lost.
    BackInfo = StatusInfo;
    StatusInfo = aInfo;
    showText(aInfo);
}

void TfrmStatus::SetBackInfo()
{
    StatusInfo = BackInfo;
    showText(StatusInfo);
}

String FormatTaskCount(const String& aText, int aCount)
{
    String out = aText;
    out.replace(QStringLiteral("%d"), String::number(aCount));
    return out;
}

int RunningTaskCount(TMultiDownloader* aQueue)
{
    if (!aQueue)
        return 0;
    TDownloadList* list = aQueue->DownloadList();
    // Of 10 tasks with 2 ready, 4 finished and 1 failed, 3 count as running.
    return list->ItemCount() - list->CountInStates({KReady, KFinished, KFailed});
}

String TaskStatusText(int aCount)
{
    if (aCount <= 0)
        return appText(QStringLiteral("Info.NoTask"), QStringLiteral("No task."));
    if (aCount == 1)
        return appText(QStringLiteral("Info.OneTask"), QStringLiteral("1 task is running."));
    return FormatTaskCount(appText(QStringLiteral("Info.MultiTask"), QStringLiteral("tasks are running.")), aCount);
}

void UpdateTaskStatus(TMultiDownloader* aQueue, TfrmStatus* aStatus)
{
    // A null queue counts as 0 and gives the "no task" text; a null status line skips the count
    // altogether.
    if (aStatus)
        aStatus->SetStatusInfo(TaskStatusText(RunningTaskCount(aQueue)));
}
