#pragma once

#include <QByteArray>
#include <QString>

// GBK is the byte form of log files and the measure of the backup program's text
// lengths; these helpers keep that arithmetic in one place.
namespace GbkText {

QByteArray Encode(const QString& text);
QString Decode(const QByteArray& bytes);

// Length of the text in GBK bytes (a Chinese character counts two).
int ByteLength(const QString& text);

// The longest prefix whose GBK form fits in maxBytes, never cutting a character in half.
QString CutToBytes(const QString& text, int maxBytes);

} // namespace GbkText

// Text after the first `startMarker` up to the first `endMarker` behind it; empty when
// either marker is missing.
QString ExtractBetween(const QString& text, const QString& startMarker, const QString& endMarker);
