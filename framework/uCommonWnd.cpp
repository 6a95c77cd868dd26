#include "framework/uCommonWnd.h"
#include <QDir>
#include <QFileDialog>
#include <QWidget>

void BrowseForFolder(QWidget* owner, const String& initialFolder, const String& title, String& path)
{
    path.clear();
    try {
        QFileDialog dialog(owner, title, initialFolder);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        // The desktop's own picker may live in another process; ours stays modal to the owner.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        if (!initialFolder.isEmpty())
            dialog.setDirectory(initialFolder);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const QStringList chosen = dialog.selectedFiles();
        if (!chosen.isEmpty())
            path = QDir::cleanPath(chosen.first());
    } catch (...) {
        path.clear();
    }
}

void SetWindowTopmost(QWidget* window, bool topmost)
{
    if (!window)
        return;
    const bool shown = window->isVisible();
    const QRect frame = window->geometry();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    // Changing a window flag hides a window; it comes back where it was and as large as it was.
    if (shown) {
        window->setGeometry(frame);
        window->show();
    }
}
