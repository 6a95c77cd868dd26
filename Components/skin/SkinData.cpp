/*
 * Loads, holds and saves a skin: frame pictures, areas, object and control records and their INI
 * description. A skin arrives either as a folder, with an INI file beside its pictures, or as one
 * compressed image that carries pictures and INI text together. Both routes fill a scratch store
 * first, and commit then moves its content into the live store between change messages, so a
 * failed read leaves the current look alone. Writing goes the other way, from the store to INI
 * sections, to an image or to a folder. The reader and the writer share section names, field table
 * and picture order, so they must change together.
 */
#include "Components/skin/SkinData.h"
#include "Components/skin/core/spBmp.h"
#include "Components/skin/core/spSkinZip.h"
#include "Components/skin/core/spCoreUtils.h"
#include "platform/rtl/TextEncoding.h"
#include <QDir>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <tuple>

namespace {
// Section names shared by reader and writer. Five of them must be present for a skin to be
// accepted; CURSORS and SKINAREAS may be missing, and then simply give no entries.
const QString kVersion = QStringLiteral("VERSION");
const QString kPictures = QStringLiteral("PICTURES");
const QString kCursors = QStringLiteral("CURSORS");
const QString kFormInfo = QStringLiteral("FORMINFO");
const QString kAreas = QStringLiteral("SKINAREAS");
const QString kObjects = QStringLiteral("SKINOBJECTS");
const QString kControls = QStringLiteral("SKINCONTROLS");
// Cursor numbers beyond this would overflow the index sums of the records.
constexpr int kMaxStartCursorIndex = 1 << 20;

QByteArray readFileBytes(const String& FileName)
{
    TMemoryStream m;
    m.LoadFromFile(FileName);
    return m.Bytes();
}

void writeFileBytes(const String& FileName, const QByteArray& Data)
{
    TFileStream f(FileName, fmCreate);
    f.WriteBuffer(Data.constData(), Data.size());
}

// The item split at its first ":" (an item without one gives the whole text and an empty rest).
std::pair<String, String> splitItem(const String& item)
{
    // Only the first colon splits, so "a:b:c" gives "a" and "b:c", while "a" alone gives "a" and
    // an empty rest.
    const int i = item.indexOf(u':');
    return i < 0 ? std::pair{item, String()} : std::pair{item.left(i), item.mid(i + 1)};
}

// The INI text of a document as we write it: CR LF lines, UTF-8 without a mark.
QByteArray iniText(TMemIniFile& ini)
{
    TStringList lines;
    ini.GetStrings(&lines);
    QByteArray out;
    for (int i = 0; i < lines.Count(); ++i) {
        out += EncodeAnsiText(lines.Strings(i));
        out += "\r\n";
    }
    return out;
}

// The largest skin text read: our three skins' texts are about 38 KB (1,822 lines), a skin with
// every control of the library a few hundred; beyond this a text only costs time and memory.
constexpr qsizetype kMaxSkinTextBytes = qsizetype(4) << 20;
// The most records of one kind (areas, objects or controls) a skin may hold: ours hold 36 at
// most.
constexpr int kMaxSkinRecords = 5000;

void parseIniText(TMemIniFile& ini, const QByteArray& bytes)
{
    // Checked on the raw bytes, before decoding and line splitting multiply the memory needed. The
    // shift turns the limit back into MiB for the message: (4 << 20) >> 20 is 4.
    if (bytes.size() > kMaxSkinTextBytes)
        throw ESkinDataError(QStringLiteral("The skin's text is larger than %1 MiB").arg(kMaxSkinTextBytes >> 20));
    ini.SetLinesOfText(DecodeTextFile(bytes));
}

// The number of records a section lists, refused beyond kMaxSkinRecords.
int recordCount(TCustomIniFile* Ini, const QString& Section)
{
    // The declared count is not taken at its word: the smaller of it and the section's key count
    // wins, so a huge "count" over a handful of lines cannot drive a long loop. A missing "count"
    // gives 0 records, and a negative one makes the callers' loops run zero times.
    const int n = qMin(Ini->ReadInteger(Section, QStringLiteral("count"), 0), SpSectionKeyCount(Ini, Section));
    if (n > kMaxSkinRecords)
        throw ESkinDataError(QStringLiteral("The skin lists %1 records in [%2], more than %3").arg(n).arg(Section).arg(kMaxSkinRecords));
    return n;
}

// Appends four bytes, lowest first, whatever the byte order of the machine: 2 becomes 02 00 00 00.
// takeInt is its counterpart.
void putInt(QByteArray& out, qint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

qint32 takeInt(const QByteArray& data, qsizetype& pos)
{
    // Compares what is left rather than computing an end position. With 10 bytes of data and pos
    // at 8, only 2 are left and the read is refused. pos moves only after a successful read.
    if (data.size() - pos < 4)
        throw ESkinDataError(QStringLiteral("The skin image is damaged (it ends early)"));
    const qint32 v = qFromLittleEndian<qint32>(data.constData() + pos);
    pos += 4;
    return v;
}

void putPicture(QByteArray& out, TBitmap* b)
{
    // A flag byte comes first: 1 means an empty picture and nothing follows, 0 means a BMP follows
    // directly. takePicture relies on exactly this layout.
    out.append(char(b->Empty() ? 1 : 0));
    if (!b->Empty())
        out += SpWriteBmp(b);
}

void takePicture(const QByteArray& data, qsizetype& pos, TBitmap* b, TSpPictureBudget* budget, int copies = 1)
{
    if (pos >= data.size())
        throw ESkinDataError(QStringLiteral("The skin image is damaged (it ends early)"));
    // A nonzero flag leaves the bitmap as it was, so callers pass one that is already empty. pos
    // is shared with the caller, who reads the next field from where this picture ended.
    const bool empty = data[pos++] != 0;
    if (!empty)
        SpReadBmp(data, pos, b, budget, copies);
}

// The frame pictures are held twice: the frame's painters make 32-bit copies of them (the client
// part tiled as the window's background, the source of the frame pieces in the painters' format).
constexpr int kFramePictureCopies = 2;

String fileNameOnly(const String& path) { return QFileInfo(path).fileName(); }
}  // namespace

// ---- Interface strings
QStringList TspResourceStrData::DefaultLines()
{
    static const char* const kLines[] = {
        "MI_MINCAPTION=Mi&nimize", "MI_MAXCAPTION=Ma&ximize", "MI_CLOSECAPTION=&Close", "MI_RESTORECAPTION=&Restore",
        "MI_MINTOTRAYCAPTION=Minimize to &Tray", "MI_ROLLUPCAPTION=Ro&llUp", "MINBUTTON_HINT=Minimize",
        "MAXBUTTON_HINT=Maximize", "CLOSEBUTTON_HINT=Close", "TRAYBUTTON_HINT=Minimize to Tray",
        "ROLLUPBUTTON_HINT=Roll Up", "MENUBUTTON_HINT=System menu", "RESTORE_HINT=Restore",
        "EDIT_UNDO=Undo", "EDIT_COPY=Copy", "EDIT_CUT=Cut", "EDIT_PASTE=Paste", "EDIT_DELETE=Delete",
        "EDIT_SELECTALL=Select All",
        "MSG_BTN_YES=&Yes", "MSG_BTN_NO=&No", "MSG_BTN_OK=OK", "MSG_BTN_CANCEL=Cancel", "MSG_BTN_ABORT=&Abort",
        "MSG_BTN_RETRY=&Retry", "MSG_BTN_IGNORE=&Ignore", "MSG_BTN_ALL=&All", "MSG_BTN_NOTOALL=N&oToAll",
        "MSG_BTN_YESTOALL=&YesToAll", "MSG_BTN_HELP=&Help", "MSG_BTN_OPEN=&Open", "MSG_BTN_SAVE=&Save",
        "MSG_BTN_CLOSE=Close", "MSG_BTN_BACK_HINT=Go To Last Folder Visited", "MSG_BTN_UP_HINT=Up One Level",
        "MSG_BTN_NEWFOLDER_HINT=Create New Folder", "MSG_BTN_VIEWMENU_HINT=View Menu",
        "MSG_BTN_STRETCH_HINT=Stretch Picture", "MSG_FILENAME=File name:", "MSG_FILETYPE=File type:",
        "MSG_NEWFOLDER=New Folder", "MSG_LV_DETAILS=Details", "MSG_LV_ICON=Large icons",
        "MSG_LV_SMALLICON=Small icons", "MSG_LV_LIST=List", "MSG_PREVIEWSKIN=Preview", "MSG_PREVIEWBUTTON=Button",
        "MSG_OVERWRITE=Do you want to overwrite old file?", "MSG_CAP_WARNING=Warning", "MSG_CAP_ERROR=Error",
        "MSG_CAP_INFORMATION=Information", "MSG_CAP_CONFIRM=Confirm",
        "MSG_CAP_SHOWFLAG=Do not display this message again",
        "CALC_CAP=Calculator", "ERROR=Error", "COLORGRID_CAP=Basic colors", "CUSTOMCOLORGRID_CAP=Custom colors",
        "ADDCUSTOMCOLORBUTTON_CAP=Add to Custom Colors",
        "FONTDLG_COLOR=Color:", "FONTDLG_NAME=Name:", "FONTDLG_SIZE=Size:", "FONTDLG_HEIGHT=Height:",
        "FONTDLG_EXAMPLE=Example:", "FONTDLG_STYLE=Style:", "FONTDLG_SCRIPT=Script:",
        "DB_DELETE_QUESTION=Delete record?", "DB_MULTIPLEDELETE_QUESTION=Delete all selected records?",
        "NODISKINDRIVE=There is no disk in Drive or Drive is not ready", "NOVALIDDRIVEID=Not a valid Drive ID",
        "FLV_NAME=Name", "FLV_SIZE=Size", "FLV_TYPE=Type", "FLV_LOOKIN=Look in: ", "FLV_MODIFIED=Modified",
        "FLV_ATTRIBUTES=Attributes", "FLV_DISKSIZE=Disk Size", "FLV_FREESPACE=Free Space",
        "PRNDLG_NAME=Name:", "PRNDLG_PRINTER=Printer", "PRNDLG_PROPERTIES=Properties...", "PRNDLG_TYPE=Type:",
        "PRNDLG_STATUS=Status:", "PRNDLG_WHERE=Where:", "PRNDLG_COMMENT=Comment:", "PRNDLG_PRINTRANGE=Print range",
        "PRNDLG_COPIES=Copies", "PRNDLG_NUMCOPIES=Number of copies:", "PRNDLG_COLLATE=Collate", "PRNDLG_ALL=All",
        "PRNDLG_PAGES=Pages", "PRNDLG_SELECTION=Selection", "PRNDLG_PRINTTOFILE=Print to file", "PRNDLG_FROM=from:",
        "PRNDLG_TO=to:", "PRNDLG_ORIENTATION=Orientation", "PRNDLG_PAPER=Paper", "PRNDLG_PORTRAIT=Portrait",
        "PRNDLG_LANDSCAPE=Landscape", "PRNDLG_SOURCE=Source:", "PRNDLG_SIZE=Size:",
        "PRNDLG_MARGINS=Margins (millimeters)", "PRNDLG_MARGINS_INCHES=Margins (inches)", "PRNDLG_LEFT=Left:",
        "PRNDLG_RIGHT=Right:", "PRNDLG_TOP=Top:", "PRNDLG_BOTTOM=Bottom:",
        "PRNDLG_WARNING=There are no printers in your system!",
        "FIND_NEXT=Find next", "FIND_WHAT=Find what:", "FIND_DIRECTION=Direction", "FIND_DIRECTIONUP=Up",
        "FIND_DIRECTIONDOWN=Down", "FIND_MATCH_CASE=Match case", "FIND_MATCH_WHOLE_WORD_ONLY=Match whole word only",
        "FIND_REPLACE_WITH=Replace with:", "FIND_REPLACE=Replace", "FIND_REPLACE_All=Replace All",
        "FIND_REPLACE_CLOSE=Close",
        "MORECOLORS=More colors...", "AUTOCOLOR=Automatic", "CUSTOMCOLOR=Custom...",
    };
    // The table is decoded as Latin-1, so its entries must stay within that set. Each entry is
    // KEY=text, and the text may itself contain "=", because the lookup splits at the first one.
    QStringList out;
    for (const char* l : kLines)
        out << QString::fromLatin1(l);
    return out;
}

// Each instance gets its own copy of the default lines, so changing a string in one component does
// not alter another.
TspResourceStrData::TspResourceStrData(TComponent* AOwner) : TComponent(AOwner), FResStrings(new TStringList)
{
    for (const String& l : DefaultLines())
        FResStrings->Add(l);
}

TspResourceStrData::~TspResourceStrData() { delete FResStrings; }

// Walks the lines and returns what follows the first "=" of the first line whose key matches,
// ignoring case: "error" finds "ERROR=Error" and gives "Error". Lines without "=" are passed over,
// and an unknown key gives an empty string rather than an error.
String TspResourceStrData::GetResStr(const String& Key) const
{
    for (int i = 0; i < FResStrings->Count(); ++i) {
        const String& line = FResStrings->Strings(i);
        const int eq = line.indexOf(u'=');
        if (eq >= 0 && QStringView(line).left(eq).compare(Key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return String();
}

// Replaces the first line with a matching key at its old position, so the order of the list
// survives; a key not found is added at the end. The line takes on the caller's spelling of the
// key, which does no harm as lookups ignore case.
void TspResourceStrData::SetResStr(const String& Key, const String& Value)
{
    for (int i = 0; i < FResStrings->Count(); ++i) {
        const String line = FResStrings->Strings(i);
        const int eq = line.indexOf(u'=');
        if (eq >= 0 && QStringView(line).left(eq).compare(Key, Qt::CaseInsensitive) == 0) {
            FResStrings->Delete(i);
            FResStrings->Insert(i, Key + u'=' + Value);
            return;
        }
    }
    FResStrings->Add(Key + u'=' + Value);
}

// Replaces the whole list, defaults included. A key absent from the new lines then reads as an
// empty string, since GetResStr does not fall back to DefaultLines.
void TspResourceStrData::SetResStrings(TStrings* Value) { FResStrings->Assign(Value); }

// ---- Compressed skin image
TspCompressedStoredSkin::TspCompressedStoredSkin(TComponent* AOwner) : TComponent(AOwner) {}

// In the designer, setting the name imports the skin at once, and only the bare file name is kept
// because the content now lives in the component. At run time, and while the component is being
// streamed in, the name is just stored and no file is touched.
void TspCompressedStoredSkin::SetFileName(const String& v)
{
    if ((ComponentState() & csDesigning) && !(ComponentState() & csLoading)) {
        LoadFromIniFile(v);
        FFileName = fileNameOnly(v);
    } else {
        FFileName = v;
    }
}

// Follows the same rule as SetFileName, but takes a file that is already compressed.
void TspCompressedStoredSkin::SetCompressedFileName(const String& v)
{
    if ((ComponentState() & csDesigning) && !(ComponentState() & csLoading)) {
        LoadFromCompressFile(v);
        FCompressedFileName = fileNameOnly(v);
    } else {
        FCompressedFileName = v;
    }
}

// Gives the bytes in file form, header included: 100 compressed bytes come back as 108. The cast
// is needed only because SaveToCompressStream is not const; it changes no member.
QByteArray TspCompressedStoredSkin::CompressedData() const
{
    TMemoryStream m;
    const_cast<TspCompressedStoredSkin*>(this)->SaveToCompressStream(&m);
    return m.Bytes();
}

// Expects the same form that CompressedData gives, with the 8-byte header. Bare compressed bytes
// or an empty array do not fit here and are meant for SetCompressedBytes or no call at all.
void TspCompressedStoredSkin::SetCompressedData(const QByteArray& v)
{
    TMemoryStream m;
    m.WriteBuffer(v.constData(), v.size());
    LoadFromCompressStream(&m);
}

// Packs a store into one image: kind number, five flagged frame pictures, the number of further
// pictures, those pictures as plain BMPs, then the INI text. readImage walks the same order, so a
// change on one side needs the same change on the other.
void TspCompressedStoredSkin::LoadFromSkinData(TspSkinData* S)
{
    QByteArray raw;
    // Kind 2 promises both the inactive picture and the roll-up pair. They are therefore written
    // even when empty, as a single flag byte each; leaving one out would shift everything behind
    // it.
    putInt(raw, 2);
    for (TBitmap* b : {S->FPicture, S->FInActivePicture, S->FMask, S->FRollUpPicture, S->FRollUpMask})
        putPicture(raw, b);
    // The count must match the pictures that follow exactly, since the text begins right after the
    // last one and has no marker of its own.
    putInt(raw, qint32(S->FActivePictures.size()));
    for (TBitmap* b : S->FActivePictures)
        raw += SpWriteBmp(b);  // an empty picture is a 0 x 0 BMP
    // An INI object without a file name, used only to collect the lines in memory. The text goes
    // last and carries no length: the reader takes everything up to the end of the image.
    TMemIniFile ini{String()};
    S->SaveToCustomIniFile(&ini);
    raw += iniText(ini);
    TMemoryStream src, dst;
    src.WriteBuffer(raw.constData(), raw.size());
    CompressStream(&src, &dst);
    FCompressed = dst.Bytes();
}

// Builds the same image as LoadFromSkinData, but straight from a skin folder and without a store.
// Only the picture names are needed from the parsed INI; the text itself is passed on nearly as it
// was read.
void TspCompressedStoredSkin::LoadFromIniFile(const String& AFileName)
{
    const QByteArray text = readFileBytes(AFileName);
    TMemIniFile ini{String()};
    parseIniText(ini, text);
    // An incomplete INI leaves the image held so far unchanged.
    if (!TspSkinData::IsSkinIniComplete(&ini))
        return;
    // The old image is dropped only once the INI has been accepted. A picture that fails to load
    // after this point leaves the component empty, not with the former skin.
    FCompressed.clear();
    // Picture names are relative to the INI file: "skins/blue/skin.ini" gives "skins/blue/", and a
    // bare "skin.ini" gives "./".
    const String folder = QFileInfo(AFileName).path() + u'/';
    // An empty name writes an empty picture instead of nothing, so each expected slot in the image
    // is filled. "flagged" selects between the two layouts: with a flag byte for the frame
    // pictures, without one for the numbered pictures.
    auto picture = [&](const String& name, QByteArray& out, bool flagged) {
        TBitmap b;
        if (!name.isEmpty())
            SpDecodePictureFile(readFileBytes(folder + name), name, &b);
        if (flagged)
            putPicture(out, &b);
        else
            out += SpWriteBmp(&b);
    };
    QByteArray raw;
    putInt(raw, 2);
    for (const char* key : {"picture", "inactivepicture", "mask", "rolluppicture", "rollupmask"})
        picture(ini.ReadString(kPictures, QLatin1String(key), String()), raw, true);
    TStringList names;
    GetIniList(&ini, kPictures, QStringLiteral("activepictures"), &names);
    putInt(raw, names.Count());
    for (int i = 0; i < names.Count(); ++i)
        picture(names.Strings(i), raw, false);
    // The lines as they stand: comments, cursor lists and foreign sections travel along.
    raw += EncodeAnsiText(DecodeTextFile(text));
    TMemoryStream src, dst;
    src.WriteBuffer(raw.constData(), raw.size());
    CompressStream(&src, &dst);
    FCompressed = dst.Bytes();
}

void TspCompressedStoredSkin::LoadFromCompressFile(const String& AFileName)
{
    // Others may read the file meanwhile but not write to it, so the header and the bytes behind
    // it belong together.
    TFileStream f(AFileName, fmOpenRead | fmShareDenyWrite);
    LoadFromCompressStream(&f);
}

void TspCompressedStoredSkin::SaveToCompressFile(const String& AFileName)
{
    // With nothing to save, no file is created and an existing one is not truncated.
    if (Empty())
        return;
    TFileStream f(AFileName, fmCreate);
    SaveToCompressStream(&f);
}

// Reads a stored skin: a 4-byte version, a 4-byte size, then that many compressed bytes. Nothing
// is inflated here, so damage inside the compressed part shows up only when inflatedImage runs.
void TspCompressedStoredSkin::LoadFromCompressStream(TStream* Stream)
{
    FCompressed.clear();
    // The stream is read from its beginning, wherever the caller left it. SetCompressedData
    // depends on this, because its stream stands at the end after writing.
    Stream->SetPosition(0);
    qint32 version = 0, size = 0;
    if (Stream->Read(&version, 4) != 4)
        throw ESkinDataError(QStringLiteral("The skin file is damaged (no header)"));
    version = qFromLittleEndian(version);
    if (version > 3)
        throw ESkinDataError(QStringLiteral("The skin file's version %1 is not supported").arg(version));
    if (Stream->Read(&size, 4) != 4)
        throw ESkinDataError(QStringLiteral("The skin file is damaged (no size)"));
    size = qFromLittleEndian(size);
    // The size is checked against the bytes that are really there before memory is reserved. A
    // header that claims 1,000,000 bytes with 500 left is refused without the allocation. Bytes
    // beyond the stated size are ignored.
    const Int64 left = Stream->Size() - Stream->Position();
    if (size < 0 || size > left)
        throw ESkinDataError(QStringLiteral("The skin file is damaged (its size passes the end)"));
    QByteArray data(size, Qt::Uninitialized);
    Stream->ReadBuffer(data.data(), size);
    // Assigned only after the full read, so a load that fails part way leaves the component empty
    // rather than holding half a skin.
    FCompressed = data;
}

// Writes the header even for an empty skin, giving 8 bytes with a size of 0, which
// LoadFromCompressStream reads back as empty. Both numbers are converted to little-endian, as the
// reader expects.
void TspCompressedStoredSkin::SaveToCompressStream(TStream* Stream)
{
    const qint32 version = qToLittleEndian<qint32>(2);
    const qint32 size = qToLittleEndian<qint32>(qint32(FCompressed.size()));
    Stream->WriteBuffer(&version, 4);
    Stream->WriteBuffer(&size, 4);
    if (!FCompressed.isEmpty())
        Stream->WriteBuffer(FCompressed.constData(), FCompressed.size());
}

// Inflates the image on each call and keeps no copy. Limit is forced into the range from 1 to
// kSpMaxInflatedImage, so an exhausted budget of 0 becomes 1 and still works as a limit. Both
// kinds of decompression error leave as ESkinDataError, so callers have one type to deal with.
QByteArray TspCompressedStoredSkin::inflatedImage(qint64 Limit) const
{
    try {
        return DecompressBytes(FCompressed, std::clamp<qint64>(Limit, 1, kSpMaxInflatedImage));
    } catch (const EDecompressionLimit& e) {
        throw ESkinDataError(QStringLiteral("The skin is too large (%1)").arg(e.Message()));
    } catch (const EZlibError& e) {
        throw ESkinDataError(QStringLiteral("The skin image is damaged (%1)").arg(e.Message()));
    }
}

void TspCompressedStoredSkin::DeCompressToStream(TStream* S)
{
    const QByteArray data = inflatedImage();
    S->WriteBuffer(data.constData(), data.size());
}

// ---- Stored-skin list
TspSkinListItem::TspSkinListItem(TCollection* Collection)
    : TCollectionItem(Collection), FSkin(new TspCompressedStoredSkin(nullptr))
{
    // A default name from the item's position: the item at index 2 starts as "spSkin2". It is not
    // renewed when items move, so it is no reliable key to the position.
    FName = QStringLiteral("spSkin%1").arg(Index());
}

TspSkinListItem::~TspSkinListItem() { delete FSkin; }

// A collection item has no component state of its own, so it asks the component that owns its
// collection. Without a collection, or with an owner that is not a component, the answer is false
// and the setters just store names.
bool TspSkinListItem::designing() const
{
    auto* list = Collection() ? dynamic_cast<TComponent*>(Collection()->Owner()) : nullptr;
    return list && (list->ComponentState() & csDesigning) && !(list->ComponentState() & csLoading);
}

// Behaves like the setter of the same name in TspCompressedStoredSkin, with the designer state
// taken from the list. The inner skin is filled directly and keeps its own file name untouched.
void TspSkinListItem::SetFileName(const String& v)
{
    if (designing()) {
        FSkin->LoadFromIniFile(v);
        FFileName = fileNameOnly(v);
    } else {
        FFileName = v;
    }
}

void TspSkinListItem::SetCompressedFileName(const String& v)
{
    if (designing()) {
        FSkin->LoadFromCompressFile(v);
        FCompressedFileName = fileNameOnly(v);
    } else {
        FCompressedFileName = v;
    }
}

QByteArray TspSkinListItem::SkinData() const { return FSkin->CompressedData(); }
void TspSkinListItem::SetSkinData(const QByteArray& v) { FSkin->SetCompressedData(v); }

// The factory makes every item a TspSkinListItem, which the static casts in SetSkins rely on.
// Passing "this" as the collection's owner is what lets an item's designing() find the list's
// state.
TspCompressedSkinList::TspCompressedSkinList(TComponent* AOwner)
    : TComponent(AOwner), FSkins(new TCollection([](TCollection* c) -> TCollectionItem* { return new TspSkinListItem(c); }, this))
{
}

TspCompressedSkinList::~TspCompressedSkinList() = default;

void TspCompressedSkinList::SetSkins(TCollection* Value)
{
    // Without this test, assigning the list to itself would clear the source before it is copied.
    if (Value == FSkins)
        return;
    FSkins->Clear();
    // A null Value ends the loop at once, so assigning null empties the list.
    for (int i = 0; Value && i < Value->Count(); ++i) {
        auto* from = static_cast<TspSkinListItem*>(Value->Items(i));
        auto* to = static_cast<TspSkinListItem*>(FSkins->Add());
        to->SetName(from->Name());
        to->SetDescription(from->Description());
        to->SetFileName(from->FileName());
        to->SetCompressedFileName(from->CompressedFileName());
        // The image bytes go last. In the designer the two file name setters above may load an
        // image themselves, and the copy has to end up with the source's bytes.
        to->Skin()->SetCompressedBytes(from->Skin()->CompressedBytes());
    }
}

// ---- The store
TspSkinData::TspSkinData(TComponent* AOwner)
    : TComponent(AOwner), PopupWindow(new TspDataSkinPopupWindow), LayerFrame(new TspDataSkinLayerFrame),
      HintWindow(new TspDataSkinHintWindow), FPicture(new TBitmap), FInActivePicture(new TBitmap), FMask(new TBitmap),
      FRollUpPicture(new TBitmap), FRollUpMask(new TBitmap), FActivePicturesNames(new TStringList),
      FCursorsNames(new TStringList), FSkinColors(new TspSkinColors)
{
}

TspSkinData::~TspSkinData()
{
    // Marked empty before anything is freed. ClearObjects still uses the three window records, the
    // name lists and the colors, so it has to run before they are deleted.
    Empty = true;
    ClearObjects();
    delete FPicture;
    delete FInActivePicture;
    delete FMask;
    delete FRollUpPicture;
    delete FRollUpMask;
    delete FActivePicturesNames;
    delete FCursorsNames;
    delete PopupWindow;
    delete LayerFrame;
    delete HintWindow;
    delete FSkinColors;
}

// True while in the designer or while properties are being streamed in. The setters then change
// their field without sending a message.
bool TspSkinData::quiet() const { return ComponentState() & (csDesigning | csLoading); }

void TspSkinData::SetShowLayeredBorders(bool v)
{
    if (v == FShowLayeredBorders)
        return;
    FShowLayeredBorders = v;
    if (!quiet())
        SendSkinDataMessage(WM_LAYEREDBORDERSCHANGED);
}

void TspSkinData::SetSkinnableForm(bool v)
{
    if (v == FSkinnableForm)
        return;
    FSkinnableForm = v;
    if (!quiet())
        SendSkinDataMessage(WM_SKINNABLEFORMCHANGED);
}

// Outside the designer the skin is loaded at once, also during streaming. Setting null only drops
// the reference: the look loaded before stays.
void TspSkinData::SetCompressedStoredSkin(TspCompressedStoredSkin* Value)
{
    FCompressedStoredSkin = Value;
    if (Value && !(ComponentState() & csDesigning))
        LoadCompressedStoredSkin(Value);
}

// The message goes out for null as well, so that receivers can turn away from the strings of the
// former component.
void TspSkinData::SetResourceStrData(TspResourceStrData* v)
{
    FResourceStrData = v;
    if (!(ComponentState() & csDesigning))
        SendSkinDataMessage(WM_SKINRESSTRCHANGED);
}

// Applies an index that was set before the list existed, so the two properties may be set in
// either order. An index outside the list loads nothing.
void TspSkinData::SetSkinList(TspCompressedSkinList* Value)
{
    FSkinList = Value;
    if (Value && !(ComponentState() & csDesigning) && FSkinIndex >= 0 && FSkinIndex < Value->Skins()->Count())
        LoadCompressedStoredSkin(Value->Item(FSkinIndex)->Skin());
}

void TspSkinData::SetSkinIndex(int Value)
{
    if (Value == FSkinIndex)
        return;
    // Without a list there is no range to check against, so the number is kept as it is and
    // SetSkinList tests it later.
    if (!FSkinList) {
        FSkinIndex = Value;
        return;
    }
    // With a list, an index out of range is ignored and the former one stays: for 3 skins, 0 to 2
    // are accepted. The comparison further up also means that setting the current index again does
    // not reload the skin.
    if (Value < 0 || Value >= FSkinList->Skins()->Count())
        return;
    FSkinIndex = Value;
    if (!(ComponentState() & csDesigning))
        LoadCompressedStoredSkin(FSkinList->Item(Value)->Skin());
}

void TspSkinData::Notification(TComponent* AComponent, TOperation Operation)
{
    // The three references are guarded: they turn none by themselves when their component goes.
    // (Comparing them here would look at a component whose destruction has begun.)
    TComponent::Notification(AComponent, Operation);
}

// A linear search with an exact, case-sensitive match; the first of several equal names wins and
// -1 means not found. The result is valid only until the next load or clear, which rebuilds the
// list. GetIndex and GetAreaIndex work alike on their own lists.
int TspSkinData::GetControlIndex(const String& AIDName) const
{
    for (int i = 0; i < CtrlList.size(); ++i)
        if (CtrlList[i]->IDName == AIDName)
            return i;
    return -1;
}

int TspSkinData::GetIndex(const String& AIDName) const
{
    for (int i = 0; i < ObjectList.size(); ++i)
        if (ObjectList[i]->IDName == AIDName)
            return i;
    return -1;
}

int TspSkinData::GetAreaIndex(const String& AIDName) const
{
    for (int i = 0; i < AreaList.size(); ++i)
        if (AreaList[i]->IDName == AIDName)
            return i;
    return -1;
}

// Frees the records and numbered pictures that the store owns, along with names and cursor data.
// Pointers that others took from these lists are dangling afterwards. The frame pictures are not
// touched; ClearAll handles those.
void TspSkinData::ClearObjects()
{
    qDeleteAll(AreaList);
    AreaList.clear();
    qDeleteAll(ObjectList);
    ObjectList.clear();
    qDeleteAll(CtrlList);
    CtrlList.clear();
    qDeleteAll(FActivePictures);
    FActivePictures.clear();
    // The numbered pictures are gone, so indexes into them must not survive. -1 stands for no
    // picture, as 0 is a real index.
    PopupWindow->WindowPictureIndex = -1;
    HintWindow->WindowPictureIndex = -1;
    LayerFrame->PictureIndex = -1;
    FCursorsNames->Clear();
    FActivePicturesNames->Clear();
    FCursorImages.clear();
    FCursorHotSpots.clear();
    FCursorAnimations.clear();
    FSkinColors->SetColorsToDefault();
}

void TspSkinData::ClearAll()
{
    ClearObjects();
    // The bitmaps are emptied, not deleted: the five pointers stay the same for the life of the
    // store, and the destructor frees them. Geometry and descriptive texts are not reset here; the
    // next read overwrites them.
    for (TBitmap* b : {FPicture, FInActivePicture, FMask, FRollUpPicture, FRollUpMask})
        b->Assign(nullptr);
    FPictureName.clear();
    FInActivePictureName.clear();
    FMaskName.clear();
    FRollUpPictureName.clear();
    FRollUpMaskName.clear();
    Empty = true;
}

void TspSkinData::ClearSkin()
{
    ClearAll();
    // A handler may free the store: nothing of it is touched after that.
    const QPointer<TspSkinData> self(this);
    // The same three messages, in the same order, as commit sends for a new skin. Receivers
    // therefore need no separate path for a cleared one, but must check Empty.
    for (UINT m : {WM_SKINCHANGING, WM_SKINCHANGED, WM_SKINCHANGEEND}) {
        SendSkinDataMessage(m);
        if (!self)
            return;
    }
}

// Name and picture are appended together, because the two lists are matched by position. The
// bitmap joins the list before it is decoded, so the store already owns it if decoding throws.
void TspSkinData::AddBitMap(const String& FileName)
{
    FActivePicturesNames->Add(fileNameOnly(FileName));
    auto* b = new TBitmap;
    FActivePictures.append(b);
    SpDecodePictureFile(readFileBytes(FileName), fileNameOnly(FileName), b);
}

// Removes name and picture at the same position to keep both lists parallel. Pictures behind it
// move down by one, so number 3 becomes 2 after deleting 2, and picture indexes held in records
// are not adjusted here.
void TspSkinData::DeleteBitMap(int Index)
{
    if (Index < 0 || Index >= FActivePictures.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    FActivePicturesNames->Delete(Index);
    delete FActivePictures.takeAt(Index);
}

void TspSkinData::AddSkinArea(const String& AName, const TRect& ARect) { AreaList.append(new TspDataSkinArea(AName, ARect)); }

bool TspSkinData::IsSkinIniComplete(TCustomIniFile* Ini)
{
    // Tests only that the sections exist, not what is in them. Areas and cursors are not required.
    for (const QString& s : {kVersion, kPictures, kFormInfo, kObjects, kControls})
        if (!Ini->SectionExists(s))
            return false;
    return true;
}


// ---- [FORMINFO]: the store's frame geometry as a field table ("inactiveeffect" beside it).
namespace {
// Binds the generic field loader and saver to the members of a store. SpLoadFields and
// SpSaveFields work from the table that Fields() gives, so one entry serves both reading and
// writing. The record only points to the store and lives for the length of a single call.
struct FormInfo : TspSkinFieldRecord {
    explicit FormInfo(TspSkinData* s) : S(s) {}
    const TspFieldList& Fields() const override;
    TspSkinData* S;
};
// The table is static and shared by all stores, so it cannot hold member addresses. Each entry
// holds a captureless function instead, which finds the member in the store of the record it is
// given.
#define FREF(m) [](TspSkinFieldRecord* r) -> void* { return &static_cast<FormInfo*>(r)->S->m; }
#define FF(m, key, kind, def) TspField{key, TspFieldKind::kind, def, nullptr, FREF(m)}
const TspFieldList& FormInfo::Fields() const
{
    // Index fields default to -1, because 0 would mean the first picture or cursor. A field added
    // here must also be copied in takeContent, or its value is lost when the scratch store is
    // committed.
    static const TspFieldList list{
        FF(LTPoint, "lefttoppoint", Point, 0), FF(RTPoint, "righttoppoint", Point, 0),
        FF(LBPoint, "leftbottompoint", Point, 0), FF(RBPoint, "rightbottompoint", Point, 0),
        FF(ClRect, "clientrect", Rect, 0), FF(BGPictureIndex, "bgpictureindex", Integer, -1),
        FF(MDIBGPictureIndex, "mdibgpictureindex", Integer, -1), FF(LeftStretch, "leftstretch", Boolean, 0),
        FF(RightStretch, "rightstretch", Boolean, 0), FF(TopStretch, "topstretch", Boolean, 0),
        FF(BottomStretch, "bottomstretch", Boolean, 0), FF(StretchEffect, "stretcheffect", Boolean, 0),
        FF(StretchType, "stretchtype", StretchType, spstFull), FF(MDIBGStretchEffect, "mdibgstretcheffect", Boolean, 0),
        FF(MDIBGStretchType, "mdibgstretchtype", StretchType, spstFull), FF(ButtonsRect, "buttonsrect", Rect, 0),
        FF(CaptionRect, "captionrect", Rect, 0), FF(ButtonsOffset, "buttonsoffset", Integer, 0),
        FF(CapButtonsInLeft, "buttonsinleft", Boolean, 0), FF(MaskRectArea, "maskrectarea", Rect, 0),
        FF(HitTestLTPoint, "hittestlefttoppoint", Point, 0), FF(HitTestRTPoint, "hittestrighttoppoint", Point, 0),
        FF(HitTestLBPoint, "hittestleftbottompoint", Point, 0), FF(HitTestRBPoint, "hittestrightbottompoint", Point, 0),
        FF(RollUpLeftPoint, "rollupleftpoint", Point, 0), FF(RollUpRightPoint, "rolluprightpoint", Point, 0),
        FF(MainMenuRect, "mainmenurect", Rect, 0), FF(IconRect, "iconrect", Rect, 0),
        FF(MainMenuPopupUp, "mainmenupopupup", Boolean, 0), FF(BorderW, "borderwidth", Integer, 0),
        FF(FormMinWidth, "formminwidth", Integer, 0), FF(MDITabsTransparent, "mditabstransparent", Boolean, 0),
        FF(MainMenuBarTransparent, "mainmenubartransparent", Boolean, 0), FF(CursorIndex, "cursorindex", Integer, -1),
        FF(AutoRenderingInActiveImage, "autorenderinginactiveimage", Boolean, 0),
        FF(SizeGripArea, "sizegriparea", Rect, 0),
        TspField{"statusbarname", TspFieldKind::Text, 0, "", FREF(StatusBarName)},
    };
    return list;
}
#undef FF
#undef FREF
}  // namespace

// ---- Reading (into a scratch store)
void TspSkinData::readIniContent(TCustomIniFile* Ini)
{
    // Fills the store from the INI text alone, without opening files. The record lists are
    // appended to and not cleared, so callers run ClearAll first.
    SkinName = Ini->ReadString(kVersion, QStringLiteral("skinname"), String());
    SkinAuthor = Ini->ReadString(kVersion, QStringLiteral("skinauthor"), String());
    AuthorEmail = Ini->ReadString(kVersion, QStringLiteral("authoremail"), String());
    AuthorURL = Ini->ReadString(kVersion, QStringLiteral("authorurl"), String());
    SkinComments = Ini->ReadString(kVersion, QStringLiteral("skincomments"), String());
    FPictureName = Ini->ReadString(kPictures, QStringLiteral("picture"), String());
    FInActivePictureName = Ini->ReadString(kPictures, QStringLiteral("inactivepicture"), String());
    FMaskName = Ini->ReadString(kPictures, QStringLiteral("mask"), String());
    FRollUpPictureName = Ini->ReadString(kPictures, QStringLiteral("rolluppicture"), String());
    FRollUpMaskName = Ini->ReadString(kPictures, QStringLiteral("rollupmask"), String());
    FActivePicturesNames->Clear();
    GetIniList(Ini, kPictures, QStringLiteral("activepictures"), FActivePicturesNames);

    FormInfo formInfo(this);
    SpLoadFields(Ini, kFormInfo, &formInfo);
    InActiveEffect = GetIniInActiveEffect(Ini, kFormInfo, QStringLiteral("inactiveeffect"));
    // The rectangle is widened to enclose both. With a client part of 10,30,200,150 and a mask
    // area of 20,20,180,160 the result is 10,20,200,160.
    if (!FMaskName.isEmpty()) {
        // With a mask the always-inside rectangle covers the client part, and the hit-test points
        // fall back to the corner points.
        if (IsNullRect(MaskRectArea))
            MaskRectArea = ClRect;
        else
            MaskRectArea = TRect{qMin(MaskRectArea.Left, ClRect.Left), qMin(MaskRectArea.Top, ClRect.Top),
                                 qMax(MaskRectArea.Right, ClRect.Right), qMax(MaskRectArea.Bottom, ClRect.Bottom)};
        if (IsNullPoint(HitTestLTPoint))
            HitTestLTPoint = LTPoint;
        if (IsNullPoint(HitTestRTPoint))
            HitTestRTPoint = RTPoint;
        if (IsNullPoint(HitTestLBPoint))
            HitTestLBPoint = LBPoint;
        if (IsNullPoint(HitTestRBPoint))
            HitTestRBPoint = RBPoint;
    }
    // Only done when the two opposite corners differ on both axes, so unset points, all 0, are
    // left alone. With a client part starting at 10,30 a left top point of 5,8 becomes 10,30,
    // while 40,50 stays. It follows the hit-test fallback above, so points taken over there keep
    // the corners as they were before this step.
    if (RBPoint.X != LTPoint.X && RBPoint.Y != LTPoint.Y) {
        // The corner points are pulled onto the client rectangle.
        LTPoint.X = qMax(LTPoint.X, ClRect.Left);
        LBPoint.X = qMax(LBPoint.X, ClRect.Left);
        LTPoint.Y = qMax(LTPoint.Y, ClRect.Top);
        RTPoint.Y = qMax(RTPoint.Y, ClRect.Top);
        RTPoint.X = qMin(RTPoint.X, ClRect.Right);
        RBPoint.X = qMin(RBPoint.X, ClRect.Right);
        LBPoint.Y = qMin(LBPoint.Y, ClRect.Bottom);
        RBPoint.Y = qMin(RBPoint.Y, ClRect.Bottom);
    }

    PopupWindow->LoadFromFile(Ini);
    LayerFrame->LoadFromFile(Ini);
    HintWindow->LoadFromFile(Ini);
    FSkinColors->LoadFromFile(Ini);

    const int areas = recordCount(Ini, kAreas);
    for (int i = 0; i < areas; ++i) {
        // An item without ":" is an area without a name (and without a rectangle).
        const String item = Ini->ReadString(kAreas, QString::number(i), String());
        const auto [name, rect] = splitItem(item);
        if (item.contains(u':'))
            AddSkinArea(name, ParseSkinRect(rect));
        else
            AddSkinArea(String(), TRect{});
    }
    const int objects = recordCount(Ini, kObjects);
    for (int i = 0; i < objects; ++i) {
        const auto [name, word] = splitItem(Ini->ReadString(kObjects, QString::number(i), String()));
        // An item reads name:word, and the word selects the record class. Items that yield no
        // record are skipped, so list positions may differ from the INI numbers: if item 1 of 0 to
        // 2 is unknown, item 2 ends up at index 1.
        if (TspDataSkinObject* r = SpCreateObjectRecord(word, name)) {
            // Appended before it loads its fields, so the store owns the record should loading
            // throw. The controls below follow the same pattern.
            ObjectList.append(r);
            r->LoadFromFile(Ini);
        }
    }
    const int controls = recordCount(Ini, kControls);
    for (int i = 0; i < controls; ++i) {
        const auto [name, word] = splitItem(Ini->ReadString(kControls, QString::number(i), String()));
        if (TspDataSkinControl* r = SpCreateControlRecord(word, name)) {
            CtrlList.append(r);
            r->LoadFromFile(Ini);
        }
    }
}

bool TspSkinData::readFolder(const String& FileName)
{
    // Returns false for an incomplete INI before anything is cleared. Later failures throw and
    // leave this store partly filled, which is why it is run on a scratch store.
    TMemIniFile ini(FileName);
    if (!IsSkinIniComplete(&ini))
        return false;
    const String folder = QFileInfo(FileName).path() + u'/';
    ClearAll();
    readIniContent(&ini);
    // One budget covers the frame pictures, numbered pictures and cursors of the skin together, so
    // many moderate pictures can exceed it as well as one huge one.
    TSpPictureBudget budget;
    // Adds the picture's name to the message and rethrows the same exception, so its type is kept
    // for outer handlers. LoadFromFile puts the skin's name in front in the same way.
    auto decode = [&](const String& name, TBitmap* b, int copies) {
        try {
            SpDecodePictureFile(readFileBytes(folder + name), name, b, &budget, copies);
        } catch (Exception& e) {
            e.SetMessage(QStringLiteral("the picture \"%1\": %2").arg(name, e.Message()));
            throw;
        }
    };
    // The number is how many times the budget counts each picture. Masks count once, since the
    // painters' extra copies concern only the frame pictures.
    const std::tuple<String*, TBitmap*, int> pictures[] = {
        {&FPictureName, FPicture, kFramePictureCopies}, {&FInActivePictureName, FInActivePicture, kFramePictureCopies},
        {&FMaskName, FMask, 1}, {&FRollUpPictureName, FRollUpPicture, kFramePictureCopies},
        {&FRollUpMaskName, FRollUpMask, 1}};
    for (const auto& [name, bitmap, copies] : pictures)
        if (!name->isEmpty())
            decode(*name, bitmap, copies);
    for (int i = 0; i < FActivePicturesNames->Count(); ++i) {
        auto* b = new TBitmap;
        FActivePictures.append(b);
        decode(FActivePicturesNames->Strings(i), b, 1);
    }
    // Forced into the range from 1 to 1,048,576: a missing entry or 0 gives 1, and 5,000,000 gives
    // the upper end.
    StartCursorIndex = qBound(1, ini.ReadInteger(kCursors, QStringLiteral("startcursorindex"), 1), kMaxStartCursorIndex);
    GetIniList(&ini, kCursors, QStringLiteral("cursors"), FCursorsNames);
    // A store in build mode registers no cursors, so it reads no cursor file either.
    for (int i = 0; !BuildMode && i < FCursorsNames->Count(); ++i) {
        // A cursor that cannot be read is left out (its number stays free) and the skin still loads;
        // one that passes the pictures' budget refuses the skin like any other picture.
        TSpCursorImage c;
        TSpCursorAnimation steps;
        try {
            steps = SpReadCursorAnimation(readFileBytes(folder + FCursorsNames->Strings(i)), &budget);
            // The first step doubles as the still image; value(0) gives a default image if there
            // are no steps. Only a cursor with two or more steps keeps its animation.
            c = steps.Steps.value(0);
            if (steps.Steps.size() < 2)
                steps = TSpCursorAnimation{};
        } catch (ESpPictureBudgetError& e) {
            e.SetMessage(QStringLiteral("the cursor \"%1\": %2").arg(FCursorsNames->Strings(i), e.Message()));
            throw;
        } catch (const Exception&) {
            c = TSpCursorImage{};
            steps = TSpCursorAnimation{};
        }
        // All three lists grow on every pass, also for a cursor that failed. This keeps position i
        // the same cursor in these lists and in FCursorsNames.
        FCursorImages.append(c.Image);
        FCursorHotSpots.append(TPoint{c.HotX, c.HotY});
        FCursorAnimations.append(steps);
    }
    return true;
}

void TspSkinData::readImage(TspCompressedStoredSkin* AStoredSkin)
{
    // The inflated image is held until the load ends: it counts, and it is never inflated past
    // the budget.
    TSpPictureBudget budget;
    // Unpacks an image in the order in which it was written. It clears this store before parsing
    // and may throw half way, so the Load methods run it on a scratch store.
    const QByteArray data = AStoredSkin->inflatedImage(budget.Left());
    try {
        budget.ChargeBytes(data.size(), QStringLiteral("the inflated image"));
    } catch (const ESpPictureBudgetError& e) {
        throw ESkinDataError(QStringLiteral("The skin is too large (%1)").arg(e.Message()));
    }
    qsizetype pos = 0;
    ClearAll();
    // The kind tells which optional pictures are present: 0 has frame and mask, 1 adds the roll-up
    // pair, 2 has the inactive picture and the roll-up pair, 3 only the inactive picture. The
    // image has no other marker for them, so a wrong decision here would misread all that follows.
    const qint32 kind = takeInt(data, pos);
    if (kind >= 4)
        throw ESkinDataError(QStringLiteral("The skin image's kind %1 is not supported").arg(kind));
    const bool rollUp = kind == 1 || kind == 2;
    const bool inactive = kind == 2 || kind == 3;
    // Names the picture being read, so that the handlers below can say where it failed. It must be
    // set before each read.
    String which;
    try {
        which = QStringLiteral("frame picture");
        takePicture(data, pos, FPicture, &budget, kFramePictureCopies);
        if (inactive) {
            which = QStringLiteral("inactive frame picture");
            takePicture(data, pos, FInActivePicture, &budget, kFramePictureCopies);
        }
        which = QStringLiteral("mask");
        takePicture(data, pos, FMask, &budget);
        if (rollUp) {
            which = QStringLiteral("roll-up picture");
            takePicture(data, pos, FRollUpPicture, &budget, kFramePictureCopies);
            which = QStringLiteral("roll-up mask");
            takePicture(data, pos, FRollUpMask, &budget);
        }
        // The numbered pictures have no flag byte, unlike the frame pictures, and are read with
        // SpReadBmp directly.
        const qint32 n = takeInt(data, pos);
        for (qint32 i = 0; i < n; ++i) {
            which = QStringLiteral("picture %1 of %2").arg(i + 1).arg(n);
            auto* b = new TBitmap;
            FActivePictures.append(b);
            SpReadBmp(data, pos, b, &budget);
        }
    } catch (const ESpPictureBudgetError& e) {
        throw ESkinDataError(QStringLiteral("The skin's pictures are too large (%1: %2)").arg(which, e.Message()));
    } catch (const EInvalidGraphic& e) {
        throw ESkinDataError(QStringLiteral("The skin image is damaged (%1: %2)").arg(which, e.Message()));
    }
    TMemIniFile ini{String()};
    // The byte array only refers to the tail of "data" and copies nothing, so "data" has to
    // outlive the parse.
    parseIniText(ini, QByteArray::fromRawData(data.constData() + pos, data.size() - pos));
    // A text without the sections every skin has (a damaged or empty one) gives no look.
    for (const QString& section : {kVersion, kPictures, kFormInfo, kObjects, kControls})
        if (!ini.SectionExists(section))
            throw ESkinDataError(QStringLiteral("The skin's text lacks the section [%1]").arg(section));
    // Comes after the pictures, because the text sits behind them in the image. It resets the
    // picture names but not the pictures already decoded.
    readIniContent(&ini);
    // One name per picture, whatever the text says.
    while (FActivePicturesNames->Count() > FActivePictures.size())
        FActivePicturesNames->Delete(FActivePicturesNames->Count() - 1);
    // Brings both lists to the same length: with 5 pictures and 3 names, two empty names are
    // added; with 5 pictures and 7 names, the last two are dropped.
    while (FActivePicturesNames->Count() < FActivePictures.size())
        FActivePicturesNames->Add(String());
    // The image carries no cursor data, so names read from its text would refer to nothing this
    // store holds.
    FCursorsNames->Clear();
}

void TspSkinData::takeContent(TspSkinData& S, bool FolderLoad)
{
    // Empties this store first, which also makes the swaps below one-sided: the scratch store
    // receives empty lists and its destructor has none of the moved records or pictures to free.
    ClearAll();
    const std::pair<TBitmap*, TBitmap*> pictures[] = {{FPicture, S.FPicture}, {FInActivePicture, S.FInActivePicture},
                                                      {FMask, S.FMask}, {FRollUpPicture, S.FRollUpPicture},
                                                      {FRollUpMask, S.FRollUpMask}};
    // The pixels change hands: a copy here would hold every picture twice until the scratch
    // store goes.
    for (const auto& [to, from] : pictures) {
        to->SetImage(from->Image());
        to->SetPixelFormat(from->PixelFormat());
        from->Assign(nullptr);
    }
    FPictureName = S.FPictureName;
    FInActivePictureName = S.FInActivePictureName;
    FMaskName = S.FMaskName;
    FRollUpPictureName = S.FRollUpPictureName;
    FRollUpMaskName = S.FRollUpMaskName;
    FActivePictures.swap(S.FActivePictures);
    FActivePicturesNames->Assign(S.FActivePicturesNames);
    FCursorsNames->Assign(S.FCursorsNames);
    ObjectList.swap(S.ObjectList);
    AreaList.swap(S.AreaList);
    CtrlList.swap(S.CtrlList);
    *PopupWindow = *S.PopupWindow;
    *LayerFrame = *S.LayerFrame;
    *HintWindow = *S.HintWindow;
    *FSkinColors = *S.FSkinColors;
    // The fields are copied one by one, so a new member of the skin has to be added here too. The
    // window records and colors above are assigned as whole objects.
    SizeGripArea = S.SizeGripArea;
    StatusBarName = S.StatusBarName;
    ButtonsRect = S.ButtonsRect;
    CaptionRect = S.CaptionRect;
    ButtonsOffset = S.ButtonsOffset;
    CapButtonsInLeft = S.CapButtonsInLeft;
    AutoRenderingInActiveImage = S.AutoRenderingInActiveImage;
    InActiveEffect = S.InActiveEffect;
    CursorIndex = S.CursorIndex;
    LTPoint = S.LTPoint;
    RTPoint = S.RTPoint;
    LBPoint = S.LBPoint;
    RBPoint = S.RBPoint;
    BGPictureIndex = S.BGPictureIndex;
    MDIBGPictureIndex = S.MDIBGPictureIndex;
    MainMenuRect = S.MainMenuRect;
    IconRect = S.IconRect;
    MainMenuPopupUp = S.MainMenuPopupUp;
    MaskRectArea = S.MaskRectArea;
    HitTestLTPoint = S.HitTestLTPoint;
    HitTestRTPoint = S.HitTestRTPoint;
    HitTestLBPoint = S.HitTestLBPoint;
    HitTestRBPoint = S.HitTestRBPoint;
    ClRect = S.ClRect;
    BorderW = S.BorderW;
    FormMinWidth = S.FormMinWidth;
    MDITabsTransparent = S.MDITabsTransparent;
    MainMenuBarTransparent = S.MainMenuBarTransparent;
    TopStretch = S.TopStretch;
    LeftStretch = S.LeftStretch;
    RightStretch = S.RightStretch;
    BottomStretch = S.BottomStretch;
    StretchEffect = S.StretchEffect;
    StretchType = S.StretchType;
    MDIBGStretchEffect = S.MDIBGStretchEffect;
    MDIBGStretchType = S.MDIBGStretchType;
    RollUpLeftPoint = S.RollUpLeftPoint;
    RollUpRightPoint = S.RollUpRightPoint;
    SkinName = S.SkinName;
    SkinAuthor = S.SkinAuthor;
    AuthorURL = S.AuthorURL;
    AuthorEmail = S.AuthorEmail;
    SkinComments = S.SkinComments;
    // Only a folder load reads cursors. For an image StartCursorIndex keeps its former value, and
    // the cursor lists stay empty after ClearAll.
    if (FolderLoad) {
        StartCursorIndex = S.StartCursorIndex;
        FCursorImages.swap(S.FCursorImages);
        FCursorHotSpots.swap(S.FCursorHotSpots);
        FCursorAnimations.swap(S.FCursorAnimations);
    }
}

void TspSkinData::commit(TspSkinData& Scratch, bool FolderLoad)
{
    // A handler may free the store: nothing of it is touched after that.
    const QPointer<TspSkinData> self(this);
    // Set before the first message, so that handlers see a store without a usable look while its
    // content is about to be replaced.
    Empty = true;
    ChangeSkinDataProcess = true;
    SendSkinDataMessage(WM_SKINCHANGING);
    if (!self)
        return;
    // The old records and pictures are freed here, after WM_SKINCHANGING has given receivers the
    // chance to let go of them.
    takeContent(Scratch, FolderLoad);
    // Has to follow takeContent, which brings the cursor images over, and precede WM_SKINCHANGED,
    // whose receivers may already ask for a cursor.
    if (FolderLoad && !BuildMode)
        registerCursors();
    Empty = false;
    SendSkinDataMessage(WM_SKINCHANGED);
    if (!self)
        return;
    // Reset before the last message, so handlers of WM_SKINCHANGEEND find the change completed.
    ChangeSkinDataProcess = false;
    SendSkinDataMessage(WM_SKINCHANGEEND);
}

void TspSkinData::LoadFromFile(const String& FileName)
{
    TspSkinData scratch;
    // Passed on because readFolder skips the cursor files in build mode.
    scratch.BuildMode = BuildMode;
    try {
        if (!scratch.readFolder(FileName))
            return;  // not a complete skin folder: ignored
    } catch (Exception& e) {
        // Together with the text added in readFolder, the message names both the skin and the
        // picture: The skin "x" cannot be loaded: the picture "y": and then the reason.
        e.SetMessage(QStringLiteral("The skin \"%1\" cannot be loaded: %2").arg(FileName, e.Message()));
        throw;
    }
    commit(scratch, true);
}

void TspSkinData::LoadCompressedStoredSkin(TspCompressedStoredSkin* AStoredSkin)
{
    // No skin or an empty one is not a request to clear: the current look stays and no message is
    // sent.
    if (!AStoredSkin || AStoredSkin->Empty())
        return;
    TspSkinData scratch;
    scratch.readImage(AStoredSkin);
    commit(scratch, false);
}

// Reads a file into this store without sending messages, as the first half of a load that
// LoadFromReadStore completes on another store. Empty turns false only at the very end, so a store
// whose read threw in readImage is still marked empty.
void TspSkinData::ReadCompressedFile(const String& FileName)
{
    TspCompressedStoredSkin stored;
    stored.LoadFromCompressFile(FileName);
    if (stored.Empty())
        return;
    readImage(&stored);
    Empty = false;
}

void TspSkinData::LoadFromReadStore(TspSkinData& Read)
{
    // A store that was never read, or whose read failed, is ignored, and so is the store itself,
    // which would otherwise clear its own content.
    if (Read.Empty || &Read == this)
        return;
    commit(Read, false);
    // The content has moved away, so the source is reset and marked empty; a second call with it
    // does nothing. Only Read is touched here, because a message handler may have freed this store
    // during commit.
    Read.ClearAll();
}

void TspSkinData::LoadFromCompressedFile(const String& FileName)
{
    TspCompressedStoredSkin stored;
    TspSkinData scratch;
    // File and image errors alike get the file name put in front. commit stands outside the try
    // block, so an exception from a message handler is not reported as a damaged file.
    try {
        stored.LoadFromCompressFile(FileName);
        if (stored.Empty())
            return;
        scratch.readImage(&stored);
    } catch (Exception& e) {
        e.SetMessage(QStringLiteral("The skin file \"%1\" cannot be loaded: %2").arg(FileName, e.Message()));
        throw;
    }
    commit(scratch, false);
}

void TspSkinData::SaveToCompressedFile(const String& FileName)
{
    TspCompressedStoredSkin stored;
    // The image is built completely in memory before the file is created, so a failure while
    // packing leaves an existing file as it was.
    stored.LoadFromSkinData(this);
    stored.SaveToCompressFile(FileName);
}

// ---- Writing
void TspSkinData::SaveToCustomIniFile(TCustomIniFile* F)
{
    // Each section is erased before it is written. Otherwise a list shrinking from 5 entries to 3
    // would leave items 3 and 4 behind, as they are never overwritten.
    F->EraseSection(kVersion);
    F->WriteInteger(kVersion, QStringLiteral("ver"), 2);
    F->WriteString(kVersion, QStringLiteral("skinname"), SkinName);
    F->WriteString(kVersion, QStringLiteral("skinauthor"), SkinAuthor);
    F->WriteString(kVersion, QStringLiteral("authoremail"), AuthorEmail);
    F->WriteString(kVersion, QStringLiteral("authorurl"), AuthorURL);
    F->WriteString(kVersion, QStringLiteral("skincomments"), SkinComments);

    F->EraseSection(kPictures);
    F->WriteString(kPictures, QStringLiteral("picture"), FPictureName);
    F->WriteString(kPictures, QStringLiteral("inactivepicture"), FInActivePictureName);
    F->WriteString(kPictures, QStringLiteral("mask"), FMaskName);
    F->WriteString(kPictures, QStringLiteral("rolluppicture"), FRollUpPictureName);
    F->WriteString(kPictures, QStringLiteral("rollupmask"), FRollUpMaskName);
    PutIniList(F, kPictures, QStringLiteral("activepictures"), FActivePicturesNames);

    F->EraseSection(kCursors);
    F->WriteInteger(kCursors, QStringLiteral("startcursorindex"), StartCursorIndex);
    PutIniList(F, kCursors, QStringLiteral("cursors"), FCursorsNames);

    F->EraseSection(kFormInfo);
    FormInfo formInfo(this);
    SpSaveFields(F, kFormInfo, &formInfo);
    PutIniInActiveEffect(F, kFormInfo, QStringLiteral("inactiveeffect"), InActiveEffect);

    // Erased together before the three records save themselves, so none of the values just written
    // is wiped again.
    for (const char* s : {"POPUPWINDOW", "LAYERFRAME", "HINTWINDOW"})
        F->EraseSection(QLatin1String(s));
    PopupWindow->SaveToFile(F);
    LayerFrame->SaveToFile(F);
    HintWindow->SaveToFile(F);

    F->EraseSection(kAreas);
    // The count comes from the list and the items are numbered from 0 without gaps, which is the
    // form readIniContent walks through: two areas give count=2 with keys 0 and 1.
    F->WriteInteger(kAreas, QStringLiteral("count"), int(AreaList.size()));
    for (int i = 0; i < AreaList.size(); ++i)
        F->WriteString(kAreas, QString::number(i), AreaList[i]->IDName + u':' + FormatSkinRect(AreaList[i]->AreaRect));

    F->EraseSection(QStringLiteral("SKINCOLORS"));
    FSkinColors->SaveToFile(F);

    F->EraseSection(kObjects);
    F->WriteInteger(kObjects, QStringLiteral("count"), int(ObjectList.size()));
    for (int i = 0; i < ObjectList.size(); ++i) {
        // Writes name:word as splitItem reads it, so an IDName must hold no colon: "a:b" with the
        // word "c" would come back as name "a" and word "b:c".
        F->WriteString(kObjects, QString::number(i), ObjectList[i]->IDName + u':' + SpObjectWord(ObjectList[i]));
        ObjectList[i]->SaveToFile(F);
    }
    F->EraseSection(kControls);
    F->WriteInteger(kControls, QStringLiteral("count"), int(CtrlList.size()));
    for (int i = 0; i < CtrlList.size(); ++i) {
        F->WriteString(kControls, QString::number(i), CtrlList[i]->IDName + u':' + SpControlWord(CtrlList[i]));
        CtrlList[i]->SaveToFile(F);
    }
}

void TspSkinData::SaveToFile(const String& FileName)
{
    // Opens the existing file if there is one, so sections that SaveToCustomIniFile does not erase
    // or write are carried over. Nothing reaches the disk until UpdateFile.
    TMemIniFile ini(FileName);
    SaveToCustomIniFile(&ini);
    ini.UpdateFile();
}

void TspSkinData::StoreToDisk(const String& APath)
{
    // Names come from skin files: none may lead out of the folder.
    auto check = [](const String& name) {
        if (name.contains(u'/') || name.contains(u'\\') || name.contains(QLatin1String("..")))
            throw ESkinDataError(QStringLiteral("The picture name \"%1\" leaves the skin folder").arg(name));
    };
    // All names are checked before the first write, so a refused skin leaves the folder untouched.
    for (const String* n : {&FPictureName, &FInActivePictureName, &FMaskName, &FRollUpPictureName, &FRollUpMaskName})
        check(*n);
    for (int i = 0; i < FActivePicturesNames->Count(); ++i)
        check(FActivePicturesNames->Strings(i));
    // APath is joined as plain text and must end with a separator: "out/" gives "out/skin.ini",
    // while "out" would give "outskin.ini".
    SaveToFile(APath + QStringLiteral("skin.ini"));
    const std::pair<const String*, TBitmap*> pictures[] = {{&FPictureName, FPicture}, {&FInActivePictureName, FInActivePicture},
                                                           {&FMaskName, FMask}, {&FRollUpPictureName, FRollUpPicture},
                                                           {&FRollUpMaskName, FRollUpMask}};
    // A picture needs both pixels and a name to be written; one without the other is skipped. The
    // data is BMP whatever extension the name has.
    for (const auto& [name, bitmap] : pictures)
        if (!bitmap->Empty() && !name->isEmpty())
            writeFileBytes(APath + *name, SpWriteBmp(bitmap));
    // Stops at the shorter of the two lists, since names and pictures belong together by position.
    for (int i = 0; i < FActivePictures.size() && i < FActivePicturesNames->Count(); ++i)
        writeFileBytes(APath + FActivePicturesNames->Strings(i), SpWriteBmp(FActivePictures[i]));
}
