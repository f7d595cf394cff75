// The installer: waits until the running program has ended, unpacks the patch
// archive into the program directory with 7za, starts the program again with
// "-n" and deletes the patch. Usage: update <patch file>; the name is taken
// relative to the directory it is started in. Exit code 0.
//
// It runs no shell: 7za and the program are started with argument vectors, in
// the program directory (the directory of this executable). Failures are
// appended to the program's error file; the program is started again in any
// case, so that an update that went wrong still leaves it running.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::string ProgramDirectory() {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return ".";
  const std::string path(buffer.data(), static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  return ::getcwd(buffer.data(), buffer.size()) != nullptr ? std::string(buffer.data()) : ".";
}

std::string Trim(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The error file's name from the variables file ("Errorfile" in [Variablen]).
std::string ErrorFileName(const std::string& programDir) {
  std::ifstream in(programDir + "/variables.conf");
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (!line.empty() && line.front() == '[') {
      inSection = Lower(line) == "[variablen]";
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!inSection || eq == std::string::npos) continue;
    if (Lower(Trim(line.substr(0, eq))) == "errorfile") {
      const std::string name = Trim(line.substr(eq + 1));
      if (!name.empty() && name.find('/') == std::string::npos) return name;
    }
  }
  return "error.txt";
}

// An entry as the program writes them: a blank line, 64 "#", the date and
// time, then the message.
void AppendError(const std::string& programDir, const std::string& message) {
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) != nullptr)
    std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S", &local);
  std::ofstream out(programDir + "/" + ErrorFileName(programDir), std::ios::app);
  out << " \n" << std::string(64, '#') << '\n' << stamp << '\n' << message << '\n';
}

std::string UserName() {
  const passwd* pw = ::getpwuid(::getuid());
  return pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : std::to_string(::getuid());
}

// Where the program keeps its single-instance lock, found the way Qt finds the
// user's runtime directory: $XDG_RUNTIME_DIR, or without it $TMPDIR/runtime-<user>;
// the temporary directory itself when that directory belongs to someone else.
// Only this one place counts: another user's or another installation's lock
// elsewhere must not keep the installer waiting.
std::string LockFile() {
  const std::string name = "quorvel-" + std::to_string(::getuid()) + ".lock";
  const char* tmpEnv = std::getenv("TMPDIR");
  std::string tmp = tmpEnv != nullptr && *tmpEnv != '\0' ? tmpEnv : "/tmp";
  while (tmp.size() > 1 && tmp.back() == '/') tmp.pop_back();
  const auto usable = [](const std::string& dir) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) return errno == ENOENT;  // the program makes it
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
  };
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string dir = runtime != nullptr && *runtime != '\0' ? std::string(runtime)
                                                                 : tmp + "/runtime-" + UserName();
  return (usable(dir) ? dir : tmp) + "/" + name;
}

// Whether a live process holds the lock file, without taking it: its holder
// keeps an exclusive flock for as long as it lives.
bool Held(const std::string& lockFile) {
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // no lock file: nobody holds it
  bool held = false;
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
  } else if (errno == EWOULDBLOCK) {
    held = true;
  } else {
    // No flock here (some network file systems): trust the recorded process id.
    std::ifstream in(lockFile);
    long pid = 0;
    if (in >> pid && pid > 0) held = ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  }
  ::close(fd);
  return held;
}

// Starts `args` with /dev/null as standard input (and output and errors when
// `quiet`); `detach` puts it into a session of its own. The process id, or -1
// with *error set.
pid_t Spawn(const std::vector<std::string>& args, bool quiet, bool detach, std::string* error) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (detach) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int rc = args.front().find('/') == std::string::npos
                     ? ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ)
                     : ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    *error = "cannot start " + args.front() + ": " + std::strerror(rc);
    return -1;
  }
  return pid;
}

// Unpacks every file of the archive, without folders, into the current
// directory, overwriting. Empty when it worked, else the reason.
std::string Unpack(const std::string& patch) {
  if (patch.empty()) return "no patch file was named";
  struct stat info {};
  if (::stat(patch.c_str(), &info) != 0) return "the patch file " + patch + " is missing";
  std::string error;
  const pid_t pid = Spawn({"7za", "e", patch, "-y"}, true, false, &error);
  if (pid < 0) return error + " (is p7zip-full installed?)";
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status))
    return "7za could not unpack " + patch + " (exit code " + std::to_string(WEXITSTATUS(status)) +
           "; the archive may be damaged)";
  return "7za ended abnormally while unpacking " + patch;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const std::string programDir = ProgramDirectory();
  std::string patch = argc > 1 ? argv[1] : "";
  if (!patch.empty() && patch.front() != '/') patch = CurrentDirectory() + "/" + patch;
  if (::chdir(programDir.c_str()) != 0) {
    AppendError(programDir, "Error in update->main (1) - cannot enter the program directory " +
                                programDir + ": " + std::strerror(errno));
  }

  const std::string lockFile = LockFile();
  while (Held(lockFile)) std::this_thread::sleep_for(std::chrono::seconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  if (const std::string failure = Unpack(patch); !failure.empty())
    AppendError(programDir, "Error in update->main (3) - the update was not installed: " + failure);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::string error;
  if (Spawn({programDir + "/quorvel", "-n"}, false, true, &error) < 0)
    AppendError(programDir, "Error in update->main (5) - " + error);
  if (!patch.empty()) ::unlink(patch.c_str());
  return 0;
}
