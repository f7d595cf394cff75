/*
 * Gives each test an empty temporary directory, removed with the fixture, into which Write puts
 * files by name.
 */
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "support/TestFiles.h"

// A temporary program directory into which tests write language files.
class LanguageDirFixture : public ::testing::Test {
 protected:
  // Stops the test at once when no directory could be made.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString Dir() const { return dir_.path(); }

  void Write(const QString& name, const QByteArray& content) {
    WriteBytes(QDir(dir_.path()).filePath(name), content);
  }

 private:
  QTemporaryDir dir_;
};
