#pragma once
// Which running instance of the program keeps which download list, where several may run at once
// ("App.Multiple"). Each one holds a lock of its own on one byte of "downloadlist.lock" beside the
// list (an open-file-description lock: the system lets it go when the instance ends, killed or
// not). Byte 0 makes an instance the owner of "downloadlist.sav": it alone reads and writes it.
// An instance that starts while another owns it leaves that file alone (it neither offers nor runs
// the other's tasks, nor writes its own view over them) and keeps its tasks in a list of its own,
// "downloadlist.<n>.sav" for the first free byte n. The owner takes in, at its start, every such
// list whose instance has ended: its tasks join the list (as a restore adds them) and the file goes
// once the list holding them is saved. All the files have the list file's one format.
#include "platform/rtl/Types.h"
#include <QList>
#include <QStringList>

class TListFileLock {
public:
    // aListFileName: the owner's list ("<folder>/downloadlist.sav").
    explicit TListFileLock(const String& aListFileName);
    ~TListFileLock();
    TListFileLock(const TListFileLock&) = delete;
    TListFileLock& operator=(const TListFileLock&) = delete;

    // The lists of later instances, one byte each after the owner's.
    static constexpr int KMaxInstances = 64;

    // 0: this instance owns the list; n > 0: a later one with a list of its own; -1: no lock could
    // be had (a folder without locks or room): the list is used as by a single instance.
    int Slot() const { return FSlot; }
    // The list this instance reads at its start and writes from then on.
    String ListFileName() const;
    // Whether another running instance holds a list (its temporary files may be in use).
    bool OthersRunning() const;
    // For the owner: the lists of later instances that have ended, each kept from a new instance
    // until ReleaseEndedLists.
    QStringList TakeEndedLists();
    // Removes the lists TakeEndedLists answered (their tasks are saved in the owner's list by now)
    // and lets their bytes go.
    void ReleaseEndedLists();

    // The list of byte n (0: the owner's).
    String ListFileNameOf(int aSlot) const;

private:
    bool lockByte(int aByte);
    void unlockByte(int aByte);

    String FListFileName;
    int FFd = -1;
    int FSlot = -1;
    QList<int> FTaken;
};
