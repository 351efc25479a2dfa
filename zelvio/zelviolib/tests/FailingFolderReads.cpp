/*
 * Turns a number of good reads into an InjectedFolderReads rule and counts the failures.
 */
#include "FailingFolderReads.h"

#include <atomic>

namespace ZelvioLibTests {
namespace {

std::atomic<int> failed {0};

} // namespace

FailingFolderReads::FailingFolderReads(const std::string& folder, int goodReads, int error)
    : reads_(folder, [goodReads, error](const InjectedFolderReads::Read& read) {
          // With goodReads 2, sinceStart 0 and 1 read normally and 2 fails.
          if (read.sinceStart < goodReads)
              return 0;
          ++failed;
          return error;
      }) {
    failed = 0;
}

int FailingFolderReads::Failed() { return failed.load(); }

} // namespace ZelvioLibTests
