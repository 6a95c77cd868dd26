#pragma once
// What a downloaded file holds, judged by its first bytes before any decoder sees it.
//
// A download is meant to be a song stream of the video site or a song file: FLV, MP4 (M4A, 3GP),
// WebM (Matroska), MP3, AAC (ADTS), Ogg or WAV. A server may answer with something else in its
// place: a sign-in or error page, a compressed answer, anything. FFmpeg would probe such bytes
// against every format it knows, read a page as some raw audio codec and "convert" noise, or
// inflate a compressed answer for a minute and gigabytes. So the conversion takes only what one of
// the song formats starts with, and opens it with that format's demuxer alone (no probing).
#include "platform/rtl/Types.h"
#include <QByteArray>

struct TSongSource {
    // The FFmpeg demuxer that reads the file ("flv", "mov", "matroska", "mp3", "aac", "ogg",
    // "wav"); empty when the file is refused.
    String Format;
    // Why the file is refused, in the words the list's Status shows after "Failed: "; empty when
    // it is accepted.
    String Problem;
};

// The reasons of a refusal.
String SongSourceWebPage();      // "the server sent a web page, not a song"
String SongSourceCompressed();   // "the server sent compressed data, not a song"
String SongSourceUnrecognised(); // "the server sent unrecognised data, not a song"
String SongSourceUnreadable();   // "the downloaded file could not be read"

// Judges the first bytes of a file. aHead should hold at least the first 64 KiB of the file (or
// all of it); a file that begins with ID3v2 tags is judged by what follows the tags, which
// ExamineSongSource reads from the file.
TSongSource ExamineSongHead(const QByteArray& aHead);
// Reads the start of aFileName (past leading ID3v2 tags) and judges it.
TSongSource ExamineSongSource(const String& aFileName);
