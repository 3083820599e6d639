// kalven-devsim as a user runs it: a root folder, a product, commands on standard input.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "transport/command_channel.h"
#include "transport/hid_device.h"

// Passed to posix_spawn so the simulator inherits this process's environment, including
// KALVEN_HID_ROOT set below.
extern char** environ;

using namespace kalven;

namespace {

// Enumerates HID interfaces and returns the first path containing "&mi_01&col04#". It returns an
// empty string when enumeration fails or nothing matches.
std::string FindCommandPath() {
  CHidDevice scanner;
  if (!scanner.EnumerateInterfaces()) return {};
  while (auto p = scanner.NextInterfacePath())
    if (p->find("&mi_01&col04#") != std::string::npos) return *p;
  return {};
}

}  // namespace

TEST(Devsim, ServesAProductAndTracesItsFrames) {
  // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the directory.
  char pattern[] = "/tmp/kvds-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  ::setenv("KALVEN_HID_ROOT", root.c_str(), 1);

  // in carries commands to the child's standard input, and out brings its standard output back.
  // The child gets duplicates of in[0] and out[1] and closes the parent's ends.
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = KALVEN_DEVSIM_PATH;
  std::string rootFlag = "--root";
  std::string product = "mousepad";
  char* argv[] = {program.data(), rootFlag.data(), const_cast<char*>(root.c_str()), product.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  // The parent closes its copies of the child's ends next, so the read loop below sees end of file
  // once the simulator exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // A failed check must not leave the simulator serving after the test.
  struct Reaper {
    // ASSERT failures return early. The destructor then terminates and reaps the child, unless
    // done was set after the normal wait.
    pid_t pid;
    bool done = false;
    ~Reaper() {
      if (done) return;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{pid};

  std::string path;
  // Up to 500 tries 10 ms apart, about five seconds, for the simulator to expose its interface
  // under the root.
  for (int i = 0; i < 500 && path.empty(); ++i) {
    path = FindCommandPath();
    if (path.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(path.empty());
  {
    // The channel lives only in this block, so it is destroyed before the commands are sent.
    // Reading 30 bytes at offset 0 must succeed, and byte 2 must be 4.
    CCommandChannel channel;
    ASSERT_TRUE(channel.WiredInterface().Open(path, true, true, true, false));
    channel.SetLinkType(kLinkWired);
    channel.SetOpen(true);
    uint8_t block[30] = {};
    EXPECT_EQ(channel.ReadMemory(0, block, sizeof block), kCmdSuccess);
    EXPECT_EQ(block[2], 4);
  }
  // quit makes the simulator exit and close its output, which is what ends the read loop.
  const std::string commands = "profile mousepad 3\ndump mousepad memory 0 1\nquit\n";
  ASSERT_EQ(::write(in[1], commands.data(), commands.size()), static_cast<ssize_t>(commands.size()));
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
  ::close(in[1]);
  ::close(out[0]);
  // After this wait, done keeps the Reaper from signalling a process already reaped.
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  reaper.done = true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

  // The output must show the root as a shell export, a trace of the 30-byte read, and a dump whose
  // first byte is 03 after the profile command given 3.
  EXPECT_NE(output.find("export KALVEN_HID_ROOT=" + root), std::string::npos) << output;
  EXPECT_NE(output.find("[mousepad cable] 05 read memory        offset 0x0000  length 30  -> ok"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("  0000: 03"), std::string::npos) << output;
  // Quitting unplugs: nothing is left to enumerate.
  EXPECT_TRUE(FindCommandPath().empty());
  ::unsetenv("KALVEN_HID_ROOT");
  // Removes the temporary root and everything created under it.
  std::filesystem::remove_all(root);
}
