// Chunked-entry decoding on the loading path: a 4 MiB entry of mixed data
// read through res_read, next to a memcpy of the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <deque>

#include "engine/res.h"
#include "tests/fixtures/lz.h"
#include "tests/fixtures/memread.h"

namespace {

constexpr size_t ENTRY_BYTES = 4u << 20; // 64 chunks of 65536

struct Setup {
    fx::Bytes data;
    fx::Bytes stored;
    fx::MemFile file;
    Setup() {
        data = fx::mixed_bytes(ENTRY_BYTES, 2024);
        stored = fx::chunked_entry(data, {65536});
        // Two copies, read in turn, so that every read decodes.
        file.data = fx::bigf_plain(0, {stored, stored});
        if (res_open(&file, fx::mem_read) != 0 || res_size(0) != int64_t(ENTRY_BYTES) ||
            res_size(1) != int64_t(ENTRY_BYTES))
            std::abort();
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

void BM_Memcpy(benchmark::State &state) {
    const Setup &s = setup();
    fx::Bytes out(ENTRY_BYTES);
    for (auto _ : state) {
        std::memcpy(out.data(), s.data.data(), ENTRY_BYTES);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ENTRY_BYTES));
}

// Whole read of an entry not in the cache: the stored bytes through the
// callback, the decode and the copy out of the cache.
void BM_ResRead(benchmark::State &state) {
    Setup &s = setup();
    fx::Bytes out(ENTRY_BYTES);
    uint32_t id = 0;
    for (auto _ : state) {
        if (res_read(id, 0, out.data(), ENTRY_BYTES) != ENTRY_BYTES) state.SkipWithError("read failed");
        id ^= 1;
        benchmark::ClobberMemory();
    }
    if (out != s.data) state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ENTRY_BYTES));
    state.counters["packed_pct"] = 100.0 * double(s.stored.size()) / double(ENTRY_BYTES);
}

// The decoder alone over the 64 chunks.
void BM_DecodeChunks(benchmark::State &state) {
    const Setup &s = setup();
    fx::Bytes out(ENTRY_BYTES);
    for (auto _ : state) {
        size_t pos = 4, at = 0;
        for (uint32_t c = 0; c < 64; ++c) {
            const uint32_t packed = fx::get_u32(s.stored, pos) >> 16;
            if (res_decode_chunk(s.stored.data() + pos + 4, packed, out.data() + at, 65536) != 0)
                state.SkipWithError("decode failed");
            at += 65536;
            pos = (pos + 4 + packed + 3) & ~size_t(3);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ENTRY_BYTES));
}

// Both in one loop, timed apart, so the ratio compares like with like.
void BM_ReadVsMemcpy(benchmark::State &state) {
    const Setup &s = setup();
    fx::Bytes out(ENTRY_BYTES), copy(ENTRY_BYTES);
    using Clock = std::chrono::steady_clock;
    Clock::duration t_copy{}, t_read{};
    uint32_t id = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::memcpy(copy.data(), s.data.data(), ENTRY_BYTES);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        if (res_read(id, 0, out.data(), ENTRY_BYTES) != ENTRY_BYTES) state.SkipWithError("read failed");
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        t_copy += t1 - t0;
        t_read += t2 - t1;
        id ^= 1;
    }
    const double n = double(state.iterations()) * double(ENTRY_BYTES);
    const double copy_s = std::chrono::duration<double>(t_copy).count();
    const double read_s = std::chrono::duration<double>(t_read).count();
    state.counters["memcpy_GBps"] = n / copy_s / 1e9;
    state.counters["read_GBps"] = n / read_s / 1e9;
    state.counters["ratio_pct"] = 100.0 * copy_s / read_s;
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeChunks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadVsMemcpy)->Unit(benchmark::kMicrosecond);

} // namespace
