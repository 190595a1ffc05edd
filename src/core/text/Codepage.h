#pragma once

#include <QByteArray>
#include <QString>

// Code page 932 (Windows Shift-JIS) lives only at the edges of the program: the CSV file, the
// settings file and byte-length rules. Every conversion goes through here.
namespace kobarin::Codepage {

// A character that CP932 cannot hold becomes "?", as Windows does.
QByteArray ToCp932(const QString& text);
QByteArray Utf8ToCp932(const char* data, std::size_t size);

// True when CP932 holds every character of the text as it is: no "?" and no best-fit
// stand-in (Windows writes "e" for "è", which reads back as another text).
bool Holds(const QString& text);

// Bytes that are not valid CP932 become "?".
QString FromCp932(const QByteArray& bytes);

// Byte length of the text once written in CP932.
int Cp932Length(const QString& text);

// The longest prefix of text that fits in maxBytes of CP932, never splitting a character.
QString LeftCp932(const QString& text, int maxBytes);

}  // namespace kobarin::Codepage
