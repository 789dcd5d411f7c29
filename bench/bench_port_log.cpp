// The cost of one port access while the port log is on: a line into the log buffer and,
// every 64 KiB, one write of the buffer to the log file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "hw/port.h"

namespace {

// 45 MB of log: well below the default size limit, at which logging would stop.
constexpr int64_t LOGGED_ACCESSES = 5'000'000;

void BM_WriteLogged(benchmark::State &state) {
    port_set_backend(&port_none_backend);
    const std::string log = "/tmp/trolmer_bench_port_" + std::to_string(getpid()) + ".log";
    if (port_log_start(log.c_str()) != 0) {
        state.SkipWithError("cannot start the port log");
        return;
    }
    uint8_t value = 0;
    for (auto _ : state)
        port_write(0x378, value++);
    port_log_stop();
    if (std::remove(log.c_str()) != 0) state.SkipWithError("cannot remove the port log");
}
BENCHMARK(BM_WriteLogged)->Iterations(LOGGED_ACCESSES);

} // namespace

BENCHMARK_MAIN();
