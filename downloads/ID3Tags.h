#pragma once
// Both tags of an MP3 written together: the ID3v2 tag at the start and the ID3v1 record at the
// end change in one replacement of the file, so an interruption leaves either both old tags or
// both new ones, never a mix.
#include "platform/rtl/Types.h"

class TID3v1;
class TID3v2;

enum class TTagRewrite {
    // Through a temporary copy renamed over the file (the file stays whole whatever happens).
    Replace,
    // Inside the file itself, its audio moved in place: no second copy, but an interruption
    // breaks the file. Only for a file nobody sees yet (the conversion's own temporary output).
    InPlace,
};

// Writes V2's tag in place of any ID3v2 tag the file starts with and V1's record in place of
// the ID3v1 record it ends with (or after its last byte). False, with the file unchanged in
// Replace mode, when the file cannot be read or written or is shorter than 128 bytes.
bool SaveID3Tags(const String& FileName, const TID3v1& V1, const TID3v2& V2, TTagRewrite Mode = TTagRewrite::Replace);
