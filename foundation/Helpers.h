#pragma once
// Message boxes, conversions between 8-bit text (the locale's character set) and UTF-16, decimal
// texts, and questions about files. Stateless; callable from any thread (a box asked for on a worker
// thread is shown on the GUI thread while the worker waits, see platform/MessageBox.h).
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class QWidget;
class WStr;

// Message boxes: text, caption, owner (null = no owner window). Results are the answer codes of
// platform::MsgAnswer (Ok 1, Cancel 2, Yes 6, No 7).
int InfoBox(const char16_t* text, const char16_t* caption, QWidget* owner);   // information icon, OK
int ErrorBoxA(const char* text, const char* caption, QWidget* owner);         // error icon, OK; 8-bit texts
int ErrorBox(const char16_t* text, const char16_t* caption, QWidget* owner);  // error icon, OK
bool AskYesNo(const char16_t* text, const char16_t* caption, QWidget* owner); // warning icon, Yes/No; true on Yes

// Converts len bytes of src into dst, which has room for len + 1 units, and ends dst with a NUL.
// A text that is not valid in the character set, or len 0, converts nothing: the box
// "Multibyte string->UNICODE string conversion failed" (caption "WStr class"), dst empty, false.
bool AnsiToWide(const char* src, std::int32_t len, char16_t* dst);
// Units that AnsiToWide gives for len bytes of src (never more than len); 0 for an invalid text.
std::int32_t AnsiToWideLength(const char* src, std::int32_t len);
// Converts the whole of src into dst (dstSize bytes) and ends it with a NUL. Fails with the same box,
// dst empty and false when src is empty or the result and its NUL do not fit. A unit the character
// set cannot hold becomes '?', except U+DC80..U+DCFF, which give back the file-name byte they stand for.
bool WideToAnsi(const char16_t* src, char* dst, std::int32_t dstSize);
// (length + 1) * 2: the bytes of the text with its NUL unit.
std::int32_t WideByteSize(const char16_t* text);

// Decimal text of the value ("-2147483648"); a 12-byte block that the caller owns.
std::unique_ptr<char[]> IntToText(std::int32_t value);
// Skips leading white space, takes an optional sign and the decimal digits up to the first other
// character; 0 without digits. Values outside the 32-bit range saturate at its ends.
std::int32_t TextToInt(const char* text);

// True when the path holds a '/'; folder then receives the path up to and including the last one
// ("/home/a.txt" gives "/home/", "/a.txt" and "/" give "/"). False leaves folder unchanged.
bool SplitPath(WStr path, WStr& folder);
// True when the path exists and is a directory.
bool IsDirectory(const char16_t* path);
// The type's name of the file ("PNG image"); empty when the path does not exist.
// (GetFileIcon lives in platform/gui/FileIcon.h: it needs Qt Gui.)
WStr GetFileTypeName(const char16_t* path);

// Bridges to Qt and the file system. A WStr path holds the lossless form of the native bytes
// (bytes that are not valid UTF-8 as U+DC80 + byte); these keep that form in every direction.
QString ToQString(const WStr& text);           // the same units
WStr ToWStr(const QString& text);              // the same units
QByteArray ToNativePath(const WStr& path);     // the bytes to give to the system
QByteArray ToNativePath(const char16_t* path); // the same for a NUL-ended text
WStr FromNativePath(const QByteArray& bytes);  // a name as the system gave it
