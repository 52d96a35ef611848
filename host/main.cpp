/*
 * Calls platform::releaseLargeBuffersPromptly before anything else runs, then returns runHost's
 * exit code.
 */
#include "platform/system.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  platform::releaseLargeBuffersPromptly();
  return runHost(argc, argv);
}
