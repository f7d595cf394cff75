#pragma once

#include <QString>
#include <QStringList>

// Starts the installer program without waiting for it.
class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // False with *error set when the program could not be started.
  virtual bool StartDetached(const QString& program, const QStringList& arguments,
                             const QString& workingDirectory, QString* error) = 0;
};

// Starts it as a process of its own (no shell), detached from this one.
class ProcessInstallerLauncher final : public InstallerLauncher {
 public:
  bool StartDetached(const QString& program, const QStringList& arguments,
                     const QString& workingDirectory, QString* error) override;
};
