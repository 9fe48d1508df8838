/*
 * Starts the LZO library, which must succeed before the tool runs any command.
 */
#include <cstdio>
#include <lzo/lzoconf.h>

#include "pkf_tool.h"

int main(int argc, char** argv) {
  if (lzo_init() != LZO_E_OK) {
    std::fputs("lzo_init() failed\n", stderr);
    return 1;
  }
  return pkfToolRun(argc, argv, stdout, stderr);
}
