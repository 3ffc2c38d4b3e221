// The office engine's slots in the cache folder: a slot where a link stands in for a folder
// or a file is passed over and left as it is, and the documents of killed engines go.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "backend/office/engine_slots_linux.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Sets XDG_CACHE_HOME to a fresh temporary folder, so the slots the engine takes lie under root.
// It keeps the files the links point at in a second folder, outside the cache.
struct SlotCache {
  TempDir cache;
  // Declared after cache because members are built in order, so cache.path already exists when the
  // variable is set.
  test::ScopedEnv env{"XDG_CACHE_HOME", cache.path};
  std::string root = cache / "kestrin/office";
  TempDir outside;  // what the links point at
  SlotCache() {
    fs::create_directories(root);
    test::writeText(outside / "victim/work/keep.txt", "kept");
    test::writeText(outside / "victim.txt", "kept");
    ::chmod((outside / "victim").c_str(), 0755);
  }
  // Checks that nothing reached through a link was changed. The contents must be the same, victim
  // must keep mode 0755 rather than the 0700 that slot folders get, and no profile may have
  // appeared inside victim.
  void expectOutsideUntouched() const {
    EXPECT_EQ(test::readText(outside / "victim/work/keep.txt"), "kept");
    EXPECT_EQ(test::readText(outside / "victim.txt"), "kept");
    EXPECT_EQ(test::fileMode(outside / "victim"), 0755u);
    EXPECT_FALSE(fs::exists(outside / "victim/profile"));
  }
};

// Closes each of the slot's four descriptors that is open; a negative value means that descriptor
// was never opened.
void release(EngineSlot& s) {
  for (int fd : {s.dir, s.lock, s.log, s.fonts})
    if (fd >= 0) ::close(fd);
}

// Slots 0 to 4 each have a link at a different depth: the slot folder itself, its log, its font
// config, a folder inside its profile, and its lock file. So the first usable slot is slot-5.
TEST(EngineSlots, SlotsWithLinksArePassedOverAndLeftAlone) {
  SlotCache c;
  fs::create_directory_symlink(c.outside / "victim", c.root + "/slot-0");
  fs::create_directories(c.root + "/slot-1");
  fs::create_symlink(c.outside / "victim.txt", c.root + "/slot-1/engine.log");
  fs::create_directories(c.root + "/slot-2/profile");
  fs::create_symlink(c.outside / "victim.txt", c.root + "/slot-2/fonts.conf");
  fs::create_directories(c.root + "/slot-3/profile");
  fs::create_directory_symlink(c.outside / "victim", c.root + "/slot-3/profile/user");
  fs::create_symlink(c.outside / "victim.txt", c.root + "/slot-4.lock");

  EngineSlot slot;
  std::vector<std::string> skipped;
  ASSERT_FALSE(takeEngineSlot(slot, skipped));
  EXPECT_EQ(slot.path, c.root + "/slot-5");
  ASSERT_EQ(skipped.size(), 5u);
  // The skipped notes must come in slot order, and each must begin with its slot's name and a
  // colon.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(skipped[i].rfind("slot-" + std::to_string(i) + ": ", 0), 0u) << skipped[i];
  std::string work;
  // Only the slot actually taken is set up; creating its work folder must not touch any of the
  // linked slots.
  ASSERT_FALSE(resetSlotWork(slot, work));
  EXPECT_TRUE(fs::is_directory(work + "/tmp"));
  EXPECT_EQ(test::fileMode(slot.path), 0700u);
  EXPECT_EQ(test::fileMode(c.root), 0700u);
  release(slot);
  c.expectOutsideUntouched();
  EXPECT_TRUE(fs::is_symlink(c.root + "/slot-0")) << "a slot passed over stays as it is";
}

// Here the link replaces the kestrin folder itself, so every slot path would run through it.
TEST(EngineSlots, ALinkAboveTheSlotsRefusesThemAll) {
  SlotCache c;
  fs::remove_all(c.cache / "kestrin");
  fs::create_directory_symlink(c.outside / "victim", c.cache / "kestrin");
  EngineSlot slot;
  std::vector<std::string> skipped;
  // The error must name kestrin. Cleaning up afterwards must not delete anything in the link's
  // target either.
  Error err = takeEngineSlot(slot, skipped);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("kestrin"), std::string::npos) << err.message();
  removeIdleEngineWork();
  c.expectOutsideUntouched();
}

TEST(EngineSlots, TheWorkOfIdleSlotsGoesAndAHeldSlotKeepsItsOwn) {
  SlotCache c;
  EngineSlot held;
  std::vector<std::string> skipped;
  ASSERT_FALSE(takeEngineSlot(held, skipped));
  std::string work;
  ASSERT_FALSE(resetSlotWork(held, work));
  test::writeText(work + "/in.docx", "the document in progress");
  // Slots of engines that were killed: their locks are free.
  for (const char* slot : {"slot-1", "slot-2"}) test::writeText(c.root + "/" + slot + ".lock", "");
  test::writeText(c.root + "/slot-1/work/in.docx", "a user's document");
  test::writeText(c.root + "/slot-1/work/out.pdf", "its PDF");
  fs::create_directories(c.root + "/slot-2");
  // Slot-2's work folder is a link into the outside folder.
  fs::create_directory_symlink(c.outside / "victim/work", c.root + "/slot-2/work");

  removeIdleEngineWork();
  EXPECT_FALSE(fs::exists(c.root + "/slot-1/work"));
  // symlink_status looks at the link itself; fs::exists would follow it and find the target, which
  // must survive.
  EXPECT_FALSE(fs::exists(fs::symlink_status(c.root + "/slot-2/work")));
  // The held slot's document survives because its lock is still held.
  EXPECT_EQ(test::readText(work + "/in.docx"), "the document in progress");
  release(held);
  c.expectOutsideUntouched();
}

}  // namespace
}  // namespace kestrin
