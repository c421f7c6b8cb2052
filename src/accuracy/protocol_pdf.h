// The protocol of an accuracy check as a PDF page, laid out by Qt's text engine as the
// guide is. Needs a QGuiApplication (the offscreen platform will do).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// json: the protocol's JSON text. False with the reason when it is not a protocol.
bool ProtocolPdf(const QByteArray& json, QByteArray* pdf, QString* error);

// The protocol's first page as a picture at dpi (the guide shows one); false as above.
bool ProtocolPicture(const QByteArray& json, int dpi, QImage* picture, QString* error);

// A protocol's time as a person reads it: "2026-12-17 19:41:26" -> "17.12.2026 19:41:26".
QString ShownProtocolTime(const QString& time);
