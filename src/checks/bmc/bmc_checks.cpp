#include "checks/bmc/bmc_report.h"
#include "report/inspect.h"

namespace kestrun {

// Placeholders until the BMC checks land: no line and no finding.
Record BMCInspect::chk_version() { return Record::object(); }
Record BMCInspect::chk_process() { return Record::array(); }
Record BMCInspect::chk_network() { return Record::object(); }
Record BMCInspect::chk_performance() { return Record::object(); }
void report_version(const Record&, WorkingState&) {}
void report_process(const Record&, WorkingState&) {}
void report_network(const Record&, WorkingState&) {}
void report_performance(const Record&, WorkingState&) {}

}  // namespace kestrun
