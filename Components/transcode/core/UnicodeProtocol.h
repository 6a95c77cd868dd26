#pragma once
// File names handed to FFmpeg: 8-bit text when the name survives the system code page, otherwise
// "unicode:utf8:" + UTF-8, which our own "unicode" protocol opens. FFmpeg 5.1 no longer lets a
// program register a URL protocol, so the protocol is an AVIOContext that the opener installs.
#include "platform/rtl/Types.h"

struct AVIOContext;
struct AVIOInterruptCB;
struct AVFormatContext;

extern const char UnicodePrefix[];   // "unicode:utf8:"

bool NeedUnicodeProtocol(const String& AFileName);
// A fresh string per call (no shared buffer, no length limit).
QByteArray FileNameToFFmpeg(const String& AFileName);
String FFmpegToFileName(const char* AText);
bool IsUnicodeURL(const char* AText);
void RegisterUnicodeProtocol();

// The protocol functions. flags: bit 2 read-write, bit 1 write; both create the file anew.
// Answers 0 with the AVIOContext in APb, or -2 when the file cannot be opened.
int UnicodeOpen(AVIOContext** APb, const char* AURL, int AFlags);
void UnicodeClose(AVIOContext** APb);

// Opens an input, through the "unicode" protocol when the name asks for it.
// AOptions (may be null) are the demuxer's options; those it did not take are left there.
int OpenInputContext(AVFormatContext** AContext, const QByteArray& AName, const void* AFormat,
                     struct AVDictionary** AOptions = nullptr);
// Closes an input opened by OpenInputContext (and the protocol's handle with it).
void CloseInputContext(AVFormatContext** AContext);
