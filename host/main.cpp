#include "platform.h"
#include "startup.h"

int main(int argc, char** argv) {
  platform::releaseLargeBuffersPromptly();
  return runHost(argc, argv);
}
