/*
 * Test fixture for the case tests. It builds a temporary program directory holding the variables
 * file and an options object built on it, with helpers to write and read the options ini.
 * ScriptedFigures is a figure source whose values the test sets per interface and figure. An unset
 * pair reads as unknown, and a counter records how many reads happened.
 */
#pragma once

// A program directory with the variables file and an options file, and the
// options object reading them, for the case tests.

#include <QDir>
#include <QLocale>
#include <QString>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "base/IniFile.h"
#include "cases/CaseFigures.h"
#include "settings/TOptions.h"
#include "support/OptionsTestSupport.h"
#include "support/ProgramFiles.h"

class CaseFilesFixture {
 public:
  // The variables file is written before TOptions is constructed on that program location.
  CaseFilesFixture() {
    qvtest::WriteVariables(QDir(dir_.path()));
    const ProgramLocation location = qvtest::ProgramLocationIn(dir_.path());
    options_ = std::make_unique<TOptions>(location);
  }
  QString Ini() const { return QDir(dir_.path()).filePath(QStringLiteral("quorvel.ini")); }
  QString Path(const QString& name) const { return QDir(dir_.path()).filePath(name); }
  void WriteIni(const QByteArray& text) const { WriteBytes(Ini(), text); }
  QByteArray IniBytes() const { return ReadBytes(Ini()); }
  TOptions& Options() { return *options_; }
  static QLocale Locale() { return QLocale::c(); }

 private:
  // Declared before options_, so the temporary directory is removed only after the options object
  // is destroyed.
  QTemporaryDir dir_;
  std::unique_ptr<TOptions> options_;
};

// Figures the test scripts per interface.
class ScriptedFigures final : public CaseFigures {
 public:
  explicit ScriptedFigures(int interfaces = 2) : interfaces_(interfaces) {}
  int InterfaceCount() const override { return interfaces_; }
  // Every call counts as a read, hits and misses alike; a pair never set, or erased, yields
  // nullopt.
  std::optional<double> Read(int nic, CaseFigure figure) override {
    ++reads;
    const auto it = values_.find({nic, figure});
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  // Passing nullopt erases the pair, so later reads report the figure as unknown.
  void Set(int nic, CaseFigure figure, std::optional<double> value) {
    if (value)
      values_[{nic, figure}] = *value;
    else
      values_.erase({nic, figure});
  }
  void SetInterfaceCount(int count) { interfaces_ = count; }
  int reads = 0;

 private:
  int interfaces_;
  std::map<std::pair<int, CaseFigure>, double> values_;
};
