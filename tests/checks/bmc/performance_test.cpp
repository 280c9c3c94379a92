/*
 * Checks the figures behind the BMC's resource line: CPU, memory and disk use, boot time and load
 * average. Inputs are texts laid out like the files under /proc, or plain block counts, so no test
 * depends on the machine it runs on. Percentages meant for the report are rounded to one decimal,
 * half to even.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "checks/bmc/performance.h"
#include "runtime/failure.h"
#include "runtime/text.h"
#include "support/env_var.h"

namespace kestrun {
namespace {

// The cpu0 and intr lines are there to be skipped; the btime line serves the boot time test.
std::string stat_with(const std::string& cpu_line) {
    return "cpu  " + cpu_line + "\ncpu0 1 1 1 1 1 1 1 1 0 0\nintr 12345 0 0\nbtime 1704442360\n";
}

// The fields are user, nice, system, idle, iowait, irq, softirq, steal, guest and guest_nice. In
// the first row the total grows by 200, of which idle and iowait take 100, giving 50%. In the
// guest row, adding the guest fields again would give 150 of 200, or 75%. In the last row busy
// time falls by 10 while the total grows by 10, and the result is held at 0.
TEST(CpuBusyPercent, CountsEverythingButIdleAndIowait) {
    struct Case {
        const char* why;
        const char* before;
        const char* after;
        double expected;
    } const cases[] = {
        {"half busy", "100 0 100 700 100 0 0 0 0 0", "150 0 150 750 150 0 0 0 0 0", 50.0},
        {"irq, softirq and steal are busy", "0 0 0 0 0 0 0 0 0 0", "0 0 0 70 0 10 10 10 0 0", 30.0},
        {"guest is already in user", "0 0 0 0 0 0 0 0 0 0", "50 0 0 50 0 0 0 0 50 50", 50.0},
        {"iowait is idle", "0 0 0 0 0 0 0 0 0 0", "25 0 0 25 50 0 0 0 0 0", 25.0},
        {"old kernel with four fields", "0 0 0 0", "10 0 0 30", 25.0},
        {"no time passed", "5 0 5 90 0 0 0 0 0 0", "5 0 5 90 0 0 0 0 0 0", 0.0},
        {"busy counter stepping back", "50 0 0 50 0 0 0 0 0 0", "40 0 0 70 0 0 0 0 0 0", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_DOUBLE_EQ(cpu_busy_percent(stat_with(c.before), stat_with(c.after)), c.expected);
    }
}

// The samples lack the aggregate line, have fewer than four fields, hold a word for a number, or
// are empty.
TEST(CpuBusyPercent, FailsWithoutAWholeSystemLine) {
    const std::string good = stat_with("1 1 1 1 1 1 1 1 0 0");
    for (const char* bad : {"cpu0 1 2 3 4 5\n", "cpu 1 2 3\n", "cpu 1 x 3 4\n", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(cpu_busy_percent(bad, good), Failure);
    }
}

// Samples are cumulative, so each window is the difference of two neighbours: four samples make
// three windows. The second goes from 10 busy and 90 idle to 30 and 170, which is 20 of 100.
TEST(CpuUse, AveragesTheWindowsAndRoundsHalfToEven) {
    // Windows of 10%, 20% and 0.25% - mean 10.083.. gives 10.1.
    EXPECT_DOUBLE_EQ(cpu_use_of({stat_with("0 0 0 0"), stat_with("10 0 0 90"), stat_with("30 0 0 170"),
                                 stat_with("31 0 0 569")}),
                     10.1);
    // Two windows of 0.5% and 0.0%: 0.25 rounds to the even 0.2.
    EXPECT_DOUBLE_EQ(cpu_use_of({stat_with("0 0 0 0"), stat_with("1 0 0 199"), stat_with("1 0 0 299")}), 0.2);
    // A single sample makes no window.
    EXPECT_THROW(cpu_use_of({stat_with("0 0 0 0")}), Failure);
}

// Use is the total less MemAvailable, not MemFree: 1000 - 585 gives 41.5%, where MemFree would
// give 90%. In the rounding row, 321 of 400 is exactly 80.25. A zero total gives 0 instead of a
// division by zero.
TEST(MemUse, UsesTotalAndAvailableMatchedExactly) {
    struct Case {
        const char* why;
        const char* meminfo;
        double expected;
    } const cases[] = {
        {"plain", "MemTotal:  1000 kB\nMemFree:  100 kB\nMemAvailable:  585 kB\n", 41.5},
        {"other keys that start alike are ignored",
         "MemTotalX: 1 kB\nMemTotal: 1000 kB\nMemAvailableHuge: 1 kB\nMemAvailable: 200 kB\n", 80.0},
        {"half to even on the decimal text: 80.25 gives 80.2", "MemTotal: 400 kB\nMemAvailable: 79 kB\n",
         80.2},
        {"zero total", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_DOUBLE_EQ(mem_use_percent(c.meminfo), c.expected);
    }
}

// MemFree does not stand in for a missing MemAvailable.
TEST(MemUse, FailsOnAMissingOrUnreadableKey) {
    for (const char* bad : {"MemTotal: 1000 kB\nMemFree: 10 kB\n", "MemAvailable: 10 kB\n",
                            "MemTotal: lots kB\nMemAvailable: 10 kB\n", "MemTotal:\nMemAvailable: 10 kB\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(mem_use_percent(bad), Failure);
    }
}

// The values are total, free and available blocks. The 50 reserved blocks stay out of the divisor:
// 600 of 950 is 63.2%, where 600 of 1000 would be 60%.
TEST(DiskUse, CountsReservedBlocksAsNeitherUsedNorAvailable) {
    // 1000 blocks, 400 free of which 350 are open to users: used 600 of 950.
    EXPECT_DOUBLE_EQ(disk_use_percent({1000, 400, 350}), 63.2);
    EXPECT_DOUBLE_EQ(disk_use_percent({1000, 1000, 1000}), 0.0);
    EXPECT_DOUBLE_EQ(disk_use_percent({0, 0, 0}), 0.0);  // empty file system
}

TEST(BootTime, ReadsBtimeAndFormatsLocalTime) {
    EXPECT_EQ(parse_boot_time(stat_with("0 0 0 0")), 1704442360);
    // The key must match whole, so "btimes" does not count as btime.
    EXPECT_THROW(parse_boot_time("cpu 1 2 3 4\nbtimes 5\n"), Failure);
    EXPECT_THROW(parse_boot_time("btime soon\n"), Failure);

    {
        testing::EnvVar tz("TZ", "UTC");
        // Makes the C library take up the new TZ before a local time is formatted.
        tzset();
        EXPECT_EQ(format_local_time(1704442360), "2024-01-05 08:12:40");
    }
    {
        // POSIX counts offsets west of Greenwich, so CET-1 is one hour ahead of UTC and 08:12
        // becomes 09:12.
        testing::EnvVar tz("TZ", "CET-1");
        tzset();
        EXPECT_EQ(format_local_time(1704442360), "2024-01-05 09:12:40");
    }
    // Runs after both EnvVar objects are destroyed, so that the C library takes up TZ as they
    // leave it.
    tzset();
}

// The numbers are parsed and printed anew, not copied: 0.00 becomes 0.0 and 12.50 becomes 12.5.
// What follows the third one is dropped.
TEST(LoadAverage, ReadsThreeRealsInTheSharedFormat) {
    EXPECT_EQ(parse_loadavg("0.52 0.58 0.59 1/123 4567\n"), "0.52 0.58 0.59");
    EXPECT_EQ(parse_loadavg("0.00 1.00 12.50 2/99 1\n"), "0.0 1.0 12.5");
    for (const char* bad : {"", "0.52 0.58\n", "0.52 high 0.59 1/2 3\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parse_loadavg(bad), Failure);
    }
}

}  // namespace
}  // namespace kestrun
