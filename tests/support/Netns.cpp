/*
 * Runs external commands with posix_spawnp and manages network namespaces through the ip tool.
 * ScopedNetns creates a namespace only when running as root, and deletes it on destruction only if
 * it made it. NetnsEntry switches the calling thread into a namespace through its file under
 * /var/run/netns and back. RunInNetns confines that switch to a short-lived thread, so the
 * caller's own thread never changes namespace.
 */
#include "support/Netns.h"

namespace qvtest {

int RunCommand(const std::vector<std::string>& args, std::string* output) {
  if (args.empty()) return -1;
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipeFds[2] = {-1, -1};
  // O_CLOEXEC keeps both pipe ends out of the child, while the dup2 onto descriptor 1 makes a copy
  // that survives exec.
  if (output != nullptr && ::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (output != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output != nullptr) {
    ::close(pipeFds[1]);
    output->clear();
    char chunk[4096];
    ssize_t n;
    while (spawned == 0 && (n = ::read(pipeFds[0], chunk, sizeof(chunk))) > 0) {
      output->append(chunk, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
  }
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int RunIpBatch(const std::string& netns, const std::string& commands) {
  char path[] = "/tmp/qvtest-ipbatch-XXXXXX";
  // mkstemp replaces the XXXXXX with a unique suffix, and the file is unlinked whether or not ip
  // ran.
  const int fd = ::mkstemp(path);
  if (fd < 0) return -1;
  const bool written =
      ::write(fd, commands.data(), commands.size()) == static_cast<ssize_t>(commands.size());
  ::close(fd);
  int rc = -1;
  if (written) {
    std::vector<std::string> args{"ip"};
    if (!netns.empty()) args.insert(args.end(), {"-n", netns});
    args.insert(args.end(), {"-batch", path});
    rc = RunCommand(args);
  }
  ::unlink(path);
  return rc;
}

std::string UniqueName(const std::string& tag) { return "qv" + std::to_string(::getpid()) + tag; }

bool RunInNetns(const std::string& name, const std::function<void()>& fn) {
  bool entered = false;
  // setns affects only the calling thread, hence a fresh thread. Joining it before returning makes
  // `entered` and whatever fn did visible to the caller.
  std::thread worker([&] {
    NetnsEntry entry(name);
    entered = entry.ok();
    if (entered) fn();
  });
  worker.join();
  return entered;
}

ScopedNetns::ScopedNetns(std::string name) : name_(std::move(name)) {
  if (::geteuid() != 0) {
    error_ = "creating network namespaces needs root";
    return;
  }
  if (RunCommand({"ip", "netns", "add", name_}) != 0) {
    error_ = "`ip netns add " + name_ + "` failed (no iproute2 or no permission)";
    return;
  }
  created_ = true;
}

ScopedNetns::~ScopedNetns() {
  if (created_) RunCommand({"ip", "netns", "delete", name_});
}

NetnsEntry::NetnsEntry(const std::string& name) {
  home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  entered_ = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
  if (target >= 0) ::close(target);
}

NetnsEntry::~NetnsEntry() {
  if (entered_ && ::setns(home_, CLONE_NEWNET) != 0) std::abort();  // never run on elsewhere
  if (home_ >= 0) ::close(home_);
}

}  // namespace qvtest
