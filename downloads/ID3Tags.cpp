/*
 * Builds both tags in memory, measures the old ones in the file, then passes the new bytes and old
 * sizes to one rewrite of head and tail.
 */
#include "downloads/ID3Tags.h"

#include "downloads/ID3v1.h"
#include "downloads/ID3v2.h"
#include "downloads/private/TagFile.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {
constexpr qint64 kRecordSize = 128;
}

bool SaveID3Tags(const String& FileName, const TID3v1& V1, const TID3v2& V2, TTagRewrite Mode)
{
    const QByteArray head = V2.TagBytes();
    const QByteArray tail = V1.RecordBytes();
    // A tag without any text still has its 10-byte header, so an empty head means the frames were
    // too large to build.
    if (head.isEmpty() || !tagfile::MakeOwnerWritable(tagfile::NativePath(FileName)))
        return false;
    const qint64 headSize = TID3v2::TagSizeInFile(FileName);
    tagfile::Fd fd(::open(tagfile::NativePath(FileName).constData(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (headSize < 0 || !fd.ok() || ::fstat(fd.get(), &st) != 0 || st.st_size < kRecordSize)
        return false;
    char marker[3];
    if (!tagfile::ReadExactAt(fd.get(), st.st_size - kRecordSize, marker, sizeof marker))
        return false;
    fd.Close();
    // A record inside the ID3v2 tag is part of that tag, not an ID3v1 record.
    const bool hasRecord = marker[0] == 'T' && marker[1] == 'A' && marker[2] == 'G'
        && headSize + kRecordSize <= st.st_size;
    // In a 1000-byte file with a 900-byte ID3v2 tag, 900 + 128 exceeds 1000, so nothing is cut
    // from the end.
    const qint64 tailSize = hasRecord ? kRecordSize : 0;
    return Mode == TTagRewrite::InPlace ? tagfile::RewriteFilePartsInPlace(FileName, head, headSize, tail, tailSize)
                                        : tagfile::ReplaceFileParts(FileName, head, headSize, tail, tailSize);
}
