#pragma once
// Reading and writing whole files in tests.

#include <QByteArray>
#include <QString>

// A file's whole content; empty when it cannot be read.
QByteArray ReadBytes(const QString& path);

// Replaces the file's content with `data`. A failure is recorded as a test
// failure naming the path, and false is returned.
bool WriteBytes(const QString& path, const QByteArray& data);
