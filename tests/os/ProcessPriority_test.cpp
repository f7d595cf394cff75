/*
 * Checks the mapping between the six priority positions and nice values, the levels the page
 * offers, the recording fake, and the real setter applied to a forked child process.
 */
#include "os/linux/ProcessPriority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "support/RecordingProcessPriority.h"

namespace {

TEST(ProcessPriority, PositionsMapToNiceValues) {
  struct Case {
    int position;
    std::optional<int> nice;
  };
  const Case cases[] = {
      {-1, std::nullopt}, {0, std::nullopt}, {1, -20}, {2, -10}, {3, -5}, {4, 0}, {5, 10}, {6, 19},
      {7, std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(NiceValueForPosition(c.position), c.nice) << "position " << c.position;
  }
}

// Nice values set by other tools land on the nearest position; a tie goes
// to the lower priority.
TEST(ProcessPriority, NiceValuesMapToTheNearestPosition) {
  // -15 lies 5 from both -20 and -10 and goes to -10, position 2, while -16 is nearer -20 and
  // stays at 1.
  const std::pair<int, int> cases[] = {{-20, 1}, {-16, 1}, {-15, 2}, {-10, 2}, {-8, 2},
                                       {-7, 3},  {-5, 3},  {-3, 3},  {-2, 4},  {0, 4},
                                       {5, 5},   {10, 5},  {15, 6},  {19, 6}};
  for (const auto& [nice, position] : cases)
    EXPECT_EQ(PositionForNiceValue(nice), position) << nice;
}

// The page offers normal, lower and lowest (nice 0, 10, 19) as the stored
// positions 4..6; anything above normal of an older file is taken as normal.
TEST(ProcessPriority, StoredPositionsMapToTheOfferedLevels) {
  const std::pair<int, int> cases[] = {{-3, 4}, {0, 4}, {1, 4}, {3, 4}, {4, 4},
                                       {5, 5},  {6, 6}, {7, 6}, {99, 6}};
  for (const auto& [stored, offered] : cases) {
    EXPECT_EQ(OfferedPriorityPosition(stored), offered) << stored;
  }
  EXPECT_EQ(NiceValueForPosition(OfferedPriorityPosition(1)), 0);
  EXPECT_EQ(NiceValueForPosition(OfferedPriorityPosition(5)), 10);
  EXPECT_EQ(NiceValueForPosition(OfferedPriorityPosition(6)), 19);
}

// Refused positions, both 7 and the 2 set while succeed is false, are still recorded.
TEST(ProcessPriority, FakeRecordsAndRefusesLikeTheRealOne) {
  RecordingProcessPriority fake;
  EXPECT_TRUE(fake.SetProcessPriority(4));
  EXPECT_FALSE(fake.SetProcessPriority(7));
  fake.succeed = false;
  EXPECT_FALSE(fake.SetProcessPriority(2));
  EXPECT_EQ(fake.positions, (std::vector<int>{4, 7, 2}));
}

// A child that waits to be killed; its priority is the only one changed.
class Child {
 public:
  Child() {
    pid_ = ::fork();
    if (pid_ == 0) {
      // The child never returns from here; it sleeps until the destructor kills it.
      for (;;) ::pause();
    }
  }
  ~Child() {
    // pid_ stays -1 when fork fails, so nothing is killed; waitpid reaps the child so it leaves no
    // zombie.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Copying is barred so that only one object kills and reaps the child.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

int NiceOf(pid_t pid) {
  // getpriority can return -1 as a real nice value, so clearing errno beforehand is what reveals
  // an error.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
  EXPECT_EQ(errno, 0);
  return nice;
}

TEST(LinuxProcessPriority, LowersAForkedChildAndRefusesPositionsOutsideTheRange) {
  Child child;
  ASSERT_GT(child.pid(), 0);
  LinuxProcessPriority priority(child.pid());

  EXPECT_TRUE(priority.SetProcessPriority(5));
  EXPECT_EQ(NiceOf(child.pid()), 10);

  // Refused positions leave both the nice value and the stored position from the last success.
  EXPECT_FALSE(priority.SetProcessPriority(7));
  EXPECT_FALSE(priority.SetProcessPriority(0));
  EXPECT_EQ(NiceOf(child.pid()), 10);
  EXPECT_EQ(priority.CurrentPosition(), 5);
}

}  // namespace
