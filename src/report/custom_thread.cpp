/*
 * Reports a worker's failure as one standard error line, ignoring a failed write.
 */
#include "report/custom_thread.h"

#include <cstdio>

namespace kestrun {

void report_worker_failure(const std::string& name, const char* what) noexcept {
    (void)std::fprintf(stderr, "kestrun: %s failed: %s\n", name.c_str(), what);
}

}  // namespace kestrun
