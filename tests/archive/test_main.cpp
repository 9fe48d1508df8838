#include <gtest/gtest.h>
#include <lzo/lzoconf.h>

int main(int argc, char** argv) {
  // The archive module expects the program to have initialised LZO.
  if (lzo_init() != LZO_E_OK) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
