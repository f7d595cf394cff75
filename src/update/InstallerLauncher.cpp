/*
 * Checks that the installer is an executable file, then starts it detached with all three standard
 * streams on the null device, reporting any failure through the optional error string.
 */
#include "update/InstallerLauncher.h"

#include <QFileInfo>
#include <QProcess>

using namespace Qt::Literals::StringLiterals;

bool ProcessInstallerLauncher::StartDetached(const QString& program, const QStringList& arguments,
                                             const QString& workingDirectory, QString* error) {
  const QFileInfo info(program);
  if (!info.isFile() || !info.isExecutable()) {
    if (error) *error = u"The installer "_s + program + u" is missing or not executable"_s;
    return false;
  }
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setWorkingDirectory(workingDirectory);
  // Null streams keep the detached installer from using this process's console or pipes.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  if (!process.startDetached()) {
    if (error)
      *error = u"Cannot start the installer "_s + program + u": "_s + process.errorString();
    return false;
  }
  return true;
}
