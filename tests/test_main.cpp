// The test programs' main. A test that drives the office engine has the engine started from
// the running executable, as the program's own executables do: so a test program, too, plays
// the engine's role when it is started as one.
#include <gtest/gtest.h>

#include "backend/office/child_roles.h"
#include "backend/office/wordcom.h"

int main(int argc, char** argv) {
  if (int code = 0; kestrin::runChildRole(argc, argv, code)) return code;
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  // The engines stop as the program's do, which keeps their profiles quick to start.
  kestrin::CleanupOfficeProcesses();
  return result;
}
