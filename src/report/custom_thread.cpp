#include "report/custom_thread.h"

#include <cstdio>

namespace kestrun {

void report_worker_failure(const char* what) noexcept {
    (void)std::fprintf(stderr, "kestrun: switch worker failed: %s\n", what);
}

}  // namespace kestrun
