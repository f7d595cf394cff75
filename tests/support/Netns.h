#pragma once

// Throw-away network namespaces for tests and benchmarks that need a real kernel
// network without touching the machine's own: creation and removal through
// `ip netns`, and running code of this process inside a namespace.

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace qvtest {

// Runs a program found on PATH without a shell and waits for it. Its standard
// output goes to `output` when given, otherwise it is discarded like its errors.
// Returns the exit status, or -1 when it could not be started or did not exit.
int RunCommand(const std::vector<std::string>& args, std::string* output = nullptr);

// Runs many `ip` commands in one process (`ip -batch`), inside `netns` when not empty.
int RunIpBatch(const std::string& netns, const std::string& commands);

// A name no other process uses at the same time ("qv<pid><tag>"); short enough
// to serve as an interface name (at most 15 characters) when `tag` is short.
std::string UniqueName(const std::string& tag);

// A network namespace that exists as long as this object; the constructor
// reports failure through ok() instead of throwing so that callers can skip.
class ScopedNetns {
 public:
  explicit ScopedNetns(std::string name);
  ~ScopedNetns();
  ScopedNetns(const ScopedNetns&) = delete;
  ScopedNetns& operator=(const ScopedNetns&) = delete;

  bool ok() const { return created_; }
  const std::string& name() const { return name_; }
  const std::string& error() const { return error_; }
  std::string path() const { return "/var/run/netns/" + name_; }

 private:
  std::string name_;
  std::string error_;
  bool created_ = false;
};

// Moves the calling thread into the named namespace and back on destruction.
// Sockets created meanwhile belong to that namespace for their whole life, and
// /proc/thread-self/net shows it.
class NetnsEntry {
 public:
  explicit NetnsEntry(const std::string& name);
  ~NetnsEntry();
  NetnsEntry(const NetnsEntry&) = delete;
  NetnsEntry& operator=(const NetnsEntry&) = delete;

  bool ok() const { return entered_; }

 private:
  int home_ = -1;
  bool entered_ = false;
};

// Runs `fn` on a helper thread inside the named namespace, leaving every other
// thread where it is. False when the namespace could not be entered.
bool RunInNetns(const std::string& name, const std::function<void()>& fn);

}  // namespace qvtest
