// The protocol of an accuracy check as a PDF page, laid out by Qt's text engine as the
// guide is. Needs a QGuiApplication (the offscreen platform will do).
#pragma once

#include <QByteArray>
#include <QString>

// json: the protocol's JSON text. False with the reason when it is not a protocol.
bool ProtocolPdf(const QByteArray& json, QByteArray* pdf, QString* error);
