// Tests of the object layer's named semaphores and their factory.
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "kiv_core/kiv_core_utils/FactorySemaphoreOS.h"
#include "kiv_core/kiv_core_utils/LinuxBaseSemaphore.h"
#include "tests/kiv_core/kiv_test_env.h"
#include "tests/support/process.h"

namespace {

std::string UniqueName(const char *what) {
  return "/brenmoor_test_" + std::string(what) + "_" + std::to_string(getpid());
}

TEST(FactorySemaphoreOS, HolderIsCreatedOnceAndKept) {
  std::unique_ptr<BaseSemaphore> &first = FactorySemaphoreOS::GetInstance();
  std::unique_ptr<BaseSemaphore> &second = FactorySemaphoreOS::GetInstance();
  EXPECT_EQ(&first, &second);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_NE(dynamic_cast<LinuxBaseSemaphore *>(first.get()), nullptr);
}

TEST(FactorySemaphoreOS, CreateAndDestroy) {
  BaseSemaphore *semaphore = FactorySemaphoreOS::create_semaphore();
  ASSERT_NE(semaphore, nullptr);
  EXPECT_FALSE(semaphore->IsOpen());
  EXPECT_EQ(FactorySemaphoreOS::destroy_semaphore(semaphore), 0);
  std::string out =
      kiv_test::CaptureOut([] { EXPECT_EQ(FactorySemaphoreOS::destroy_semaphore(nullptr), 1); });
  EXPECT_EQ(out, "destroy_semaphoreis failed, error code:1");
}

TEST(LinuxBaseSemaphore, FailedOpenLeavesNothingToLockOrUnlock) {
  LinuxBaseSemaphore semaphore;
  EXPECT_EQ(semaphore.semaphore_lock(), -1);  // never opened
  EXPECT_EQ(semaphore.semaphore_unlock(), -1);
  // A name with an inner slash is not a valid semaphore name.
  EXPECT_EQ(semaphore.semaphore_init(1, "/no/such/dir"), 2);
  EXPECT_EQ(semaphore.GetName(), "/no/such/dir");  // kept also on failure
  EXPECT_FALSE(semaphore.IsOpen());
  EXPECT_EQ(semaphore.semaphore_lock(), -1);
  EXPECT_EQ(semaphore.semaphore_unlock(), -1);
}

TEST(LinuxBaseSemaphore, OpensAnExistingSemaphoreAndRemovesItsName) {
  const std::string name = UniqueName("reopen");
  LinuxBaseSemaphore first;
  LinuxBaseSemaphore second;
  ASSERT_EQ(first.semaphore_init(0, name), 0);
  ASSERT_EQ(second.semaphore_init(7, name), 0);  // no exclusive create
  EXPECT_EQ(first.semaphore_lock(), 0);
  EXPECT_EQ(second.semaphore_unlock(), 0);  // the same semaphore, value back to 1
  EXPECT_EQ(second.semaphore_lock(), 0);
  EXPECT_EQ(first.semaphore_unlock(), 0);
  EXPECT_EQ(first.semaphore_close(), 0);
  EXPECT_EQ(second.semaphore_close(), -1);  // the name is already gone
}

// The state letter of process `pid` in /proc ("R", "S", "Z", ...).
std::string ProcessState(pid_t pid) {
  const char state = test_support::ProcessState(pid);
  return state ? std::string(1, state) : "gone";
}

// Two processes increment a shared counter with a read, a yield and a write inside the
// lock; without exclusion updates would be lost. Then the parent holds the lock while the
// child tries to take it: once the child has said it is about to, the parent waits until
// the child sleeps (in the semaphore's wait: it does nothing else that could block) or has
// ended; the child's mark must come after the parent's.
TEST(LinuxBaseSemaphore, ExcludesAnotherProcess) {
  const std::string name = UniqueName("exclusion");
  struct Shared {
    long counter;
    char order[4];
    int used;
  };
  void *memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto *shared = new (memory) Shared{};
  const int rounds = 2000;

  auto work = [&](LinuxBaseSemaphore &semaphore) {
    for (int i = 0; i < rounds; ++i) {
      if (semaphore.semaphore_lock() != 0) return false;
      long seen = shared->counter;
      sched_yield();
      shared->counter = seen + 1;
      if (semaphore.semaphore_unlock() != 0) return false;
    }
    return true;
  };

  LinuxBaseSemaphore semaphore;
  ASSERT_EQ(semaphore.semaphore_init(1, name), 0);
  // No other thread runs at this fork (the fork check fails the test otherwise): the child
  // may run the library and the heap.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LinuxBaseSemaphore own;
    bool ok = own.semaphore_init(1, name) == 0 && work(own);
    _exit(ok ? 0 : 1);
  }
  EXPECT_TRUE(work(semaphore));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(shared->counter, 2L * rounds);

  ASSERT_EQ(semaphore.semaphore_lock(), 0);
  int about_to_lock[2];
  ASSERT_EQ(pipe(about_to_lock), 0);
  child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(about_to_lock[0]);
    LinuxBaseSemaphore own;
    if (own.semaphore_init(1, name) != 0 || write(about_to_lock[1], "L", 1) != 1 || own.semaphore_lock() != 0)
      _exit(1);
    shared->order[shared->used++] = 'C';
    own.semaphore_unlock();
    _exit(0);
  }
  close(about_to_lock[1]);
  char said = 0;
  EXPECT_EQ(read(about_to_lock[0], &said, 1), 1);
  close(about_to_lock[0]);
  for (std::string state = ProcessState(child); state != "S" && state != "Z"; state = ProcessState(child))
    sched_yield();
  shared->order[shared->used++] = 'P';
  EXPECT_EQ(semaphore.semaphore_unlock(), 0);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(std::string(shared->order, shared->used), "PC");

  EXPECT_EQ(semaphore.semaphore_close(), 0);
  munmap(memory, sizeof(Shared));
}

}  // namespace
