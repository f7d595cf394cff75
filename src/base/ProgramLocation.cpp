#include "base/ProgramLocation.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace {

// quorvel-core is the same program without windows, started in its place:
// it keeps the options of the executable it stands in for.
QString StandInName(QString name) {
  if (const QString core = u"-core"_s; name.endsWith(core)) name.chop(core.size());
  return name;
}

// An XDG base directory: the variable when it holds an
// absolute path (relative ones are to be ignored), else the default under $HOME.
QString XdgBase(const LocationFacts& facts, const char* variable, const QString& underHome) {
  const QString value = facts.env(variable);
  if (QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
  const QString home = facts.env("HOME");
  if (!QDir::isAbsolutePath(home)) return {};
  return QDir::cleanPath(QDir(home).filePath(underHome));
}

// share/quorvel of the prefix the executable was installed into, when it
// holds the installation's names.
QString InstalledShareDir(const QString& programDir, const LocationFacts& facts) {
  const QString share = QDir::cleanPath(QDir(programDir).filePath(u"../share/quorvel"_s));
  return facts.exists(QDir(share).filePath(u"variables.conf"_s)) ? share : QString();
}

}  // namespace

ProgramLocation ProgramLocation::FromApplication() {
  ProgramLocation location;
  const QFileInfo exe(QCoreApplication::applicationFilePath());
  location.programDir = exe.absolutePath();
  location.executableName = StandInName(exe.fileName());
  location.appDataRoot = [] {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  };
  return location;
}

QString ProgramLocation::Stem() const { return QFileInfo(executableName).completeBaseName(); }

QString ProgramLocation::ProgramDirOptionsFile() const {
  return optionsFile.isEmpty() ? InProgramDir(Stem() + u".ini") : optionsFile;
}

QString ProgramLocation::InProgramDir(const QString& fileName) const {
  return QDir(programDir).filePath(fileName);
}

QString ProgramLocation::InDataDir(const QString& fileName) const {
  return QDir(DataDir()).filePath(fileName);
}

QString ProgramLocation::InShareDir(const QString& fileName) const {
  return QDir(ShareDir()).filePath(fileName);
}

LocationChoice ChooseProgramLocation(const LocationFacts& facts) {
  LocationChoice choice;
  ProgramLocation& l = choice.location;
  const QFileInfo exe(facts.executablePath);
  l.programDir = exe.absolutePath();
  l.executableName = StandInName(exe.fileName());
  const QString configRoot = XdgBase(facts, "XDG_CONFIG_HOME", u".config"_s);
  l.appDataRoot = [configRoot] { return configRoot; };
  const QString share = InstalledShareDir(l.programDir, facts);

  if (facts.service) {
    l.layout = FileLayout::Service;
    l.shareDir = share;
    l.optionsReadOnly = true;
    const QString own = facts.env("QUORVEL_SYSTEM_OPTIONS");
    l.optionsFile = own.isEmpty() ? QString::fromUtf16(kSystemOptionsFile) : own;
    // systemd gives one folder per StateDirectory= entry, separated by colons.
    const QString state = facts.env("STATE_DIRECTORY").section(u':', 0, 0);
    if (state.isEmpty()) {
      choice.error =
          u"STATE_DIRECTORY is not set: the service keeps its database there "
          "(StateDirectory= of its unit)."_s;
    } else if (!QDir::isAbsolutePath(state)) {
      choice.error = u"STATE_DIRECTORY is no absolute path: "_s + state;
    } else if (!facts.writableDir(state)) {
      choice.error = u"The state directory "_s + state +
                     u" does not exist or cannot be written to; nothing was changed."_s;
    }
    l.dataDir = QDir::cleanPath(state);
    l.lockDir = l.dataDir;
    l.reportsDir = l.dataDir;
    return choice;
  }

  if (facts.writableDir(l.programDir)) return choice;  // portable

  // A read-only copy that was not installed into a prefix stays portable:
  // start-up then says that its directory is read-only.
  const QString dataRoot = XdgBase(facts, "XDG_DATA_HOME", u".local/share"_s);
  if (share.isEmpty() || dataRoot.isEmpty() || configRoot.isEmpty()) return choice;
  l.layout = FileLayout::Installed;
  l.shareDir = share;
  l.dataDir = QDir(dataRoot).filePath(u"quorvel"_s);
  l.optionsFile = QDir(QDir(configRoot).filePath(u"quorvel"_s)).filePath(l.Stem() + u".ini");
  l.reportsDir = facts.documentsDir;
  return choice;
}

LocationFacts FactsOfThisProcess(bool service) {
  LocationFacts facts;
  facts.executablePath = QCoreApplication::applicationFilePath();
  facts.service = service;
  facts.env = [](const char* name) { return qEnvironmentVariable(name); };
  facts.writableDir = [](const QString& dir) {
    // access() asks the kernel, which knows read-only mounts as well as modes.
    return QFileInfo(dir).isDir() && ::access(QFile::encodeName(dir).constData(), W_OK) == 0;
  };
  facts.exists = [](const QString& path) { return QFileInfo::exists(path); };
  facts.documentsDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return facts;
}

QString OptionsFilePath(bool useProgramDirectory, const ProgramLocation& location) {
  if (!location.optionsFile.isEmpty()) return location.optionsFile;
  const QString programFile = location.ProgramDirOptionsFile();
  if (useProgramDirectory) return programFile;
  const QString root = location.appDataRoot ? location.appDataRoot() : QString();
  if (root.isEmpty()) return programFile;

  const QString stem = location.Stem();
  const QString folder = QDir(root).filePath(stem);
  const QString path = QDir(folder).filePath(stem + u".ini");
  if (!QFileInfo::exists(path)) {
    // Creating or copying may fail; the first write then reports the error.
    QDir().mkpath(folder);
    if (QFile::copy(programFile, path)) {
      // The copy keeps the source's permissions; an installed read-only file
      // must not make the user's own copy read-only.
      QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOwner | QFile::WriteOwner);
    }
  }
  return path;
}

QString OptionsFilePath(bool useProgramDirectory) {
  return OptionsFilePath(useProgramDirectory, ProgramLocation::FromApplication());
}
