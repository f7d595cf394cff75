#pragma once

#include <QString>
#include <functional>

// How the program's files are laid out on this machine.
enum class FileLayout {
  // Everything beside the executable, in a program directory the user can
  // write to (a copy unpacked anywhere, or the build's bin folder).
  Portable,
  // Installed by a package: read-only data under share/quorvel of the prefix,
  // the user's database in $XDG_DATA_HOME/quorvel, options in
  // $XDG_CONFIG_HOME/quorvel.
  Installed,
  // The system service: state in $STATE_DIRECTORY, options read (never
  // written) from the system's options file.
  Service,
};

// Where the program lives and where its files go. Decided once at start-up
// (ChooseProgramLocation) and injected, so that tests can point every folder
// at temporary ones.
struct ProgramLocation {
  QString programDir;      // directory of the executable
  QString executableName;  // file name of the executable, e.g. "quorvel"
  // Root of the per-user configuration folders; an empty result means there is none.
  std::function<QString()> appDataRoot;

  FileLayout layout = FileLayout::Portable;
  // Database, cache file, error file and screenshots; empty: the program directory.
  QString dataDir;
  // variables.conf, language files, help pages, icons; empty: the program directory.
  QString shareDir;
  // The one options file of an installed program or of the service; empty:
  // the program directory's rule ("oldinipath").
  QString optionsFile;
  // The options file is only read: the service's belongs to the administrator.
  bool optionsReadOnly = false;
  // Where reports go by default; empty: the data folder.
  QString reportsDir;
  // Folder of the single-instance lock; empty: the user's runtime directory.
  QString lockDir;

  // The running program: QCoreApplication's executable and the XDG config folder.
  static ProgramLocation FromApplication();

  // Executable name without its extension.
  QString Stem() const;
  // The options file beside the executable, or the layout's one options file.
  QString ProgramDirOptionsFile() const;
  // Program directory joined with a file name.
  QString InProgramDir(const QString& fileName) const;

  QString DataDir() const { return dataDir.isEmpty() ? programDir : dataDir; }
  QString ShareDir() const { return shareDir.isEmpty() ? programDir : shareDir; }
  QString ReportsDir() const { return reportsDir.isEmpty() ? DataDir() : reportsDir; }
  QString InDataDir(const QString& fileName) const;
  QString InShareDir(const QString& fileName) const;
};

// What the choice of a layout looks at, so that a test can give any machine.
struct LocationFacts {
  QString executablePath;  // absolute path of the running executable
  bool service = false;    // started as the system service ("--service")
  // An environment variable, "" when unset.
  std::function<QString(const char*)> env;
  // Whether a directory exists and this process may create files in it.
  std::function<bool(const QString&)> writableDir;
  // Whether a file or directory exists.
  std::function<bool(const QString&)> exists;
  QString documentsDir;  // the user's documents folder, "" when unknown
};

// The system service's options file, unless QUORVEL_SYSTEM_OPTIONS names another.
inline constexpr char16_t kSystemOptionsFile[] = u"/etc/quorvel/quorvel.ini";

// The layout of the running program, or an error text (and no usable
// location) when the service has no state directory it can write to.
struct LocationChoice {
  ProgramLocation location;
  QString error;
};

// The one decision about where files live:
// - as the service: data in the first folder of $STATE_DIRECTORY (unset,
//   missing or read-only is an error), options from $QUORVEL_SYSTEM_OPTIONS
//   or /etc/quorvel/quorvel.ini, read only; the lock beside the data;
// - else a writable program directory: portable, everything in it;
// - else, installed into a prefix (share/quorvel beside the executable's
//   folder holds variables.conf): read-only data from there, the user's data
//   in $XDG_DATA_HOME/quorvel (~/.local/share), options in
//   $XDG_CONFIG_HOME/quorvel/<stem>.ini (~/.config), reports in the
//   documents folder;
// - else (a read-only copy, or no home at all) the portable layout stays,
//   whose read-only program directory start-up then reports.
// The service reads its read-only data from share/quorvel too when there is
// one, else from the program directory.
LocationChoice ChooseProgramLocation(const LocationFacts& facts);

// The facts of this process.
LocationFacts FactsOfThisProcess(bool service);

// Full path of the options file. A layout with one options file gives it.
// Otherwise, with the flag set or when there is no per-user folder, the
// program-directory file; else <appdata>/<stem>/<stem>.ini, which is created
// as a copy of the program-directory file (folder included) when it does not
// exist yet.
QString OptionsFilePath(bool useProgramDirectory, const ProgramLocation& location);
QString OptionsFilePath(bool useProgramDirectory);
