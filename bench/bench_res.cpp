// Chunked-entry decoding on the loading path: a 4 MiB entry of mixed data
// read through res_read, next to lz4's decoder on the same bytes (compressed
// by lz4 in 64 KiB blocks, as our chunks are) and a memcpy in the same run.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lz4hc.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "engine/res.h"
#include "tests/fixtures/lz.h"
#include "tests/fixtures/memread.h"

namespace {

constexpr size_t ENTRY_BYTES = 4u << 20; // 64 chunks of 65536

constexpr size_t LZ4_BLOCK = 65536;

struct Setup {
    fx::Bytes data;
    fx::Bytes stored;
    fx::MemFile file;
    std::vector<fx::Bytes> lz4_blocks; // the same bytes, one lz4 block per 64 KiB
    Setup() {
        data = fx::mixed_bytes(ENTRY_BYTES, 2024);
        stored = fx::chunked_entry(data, {65536});
        for (size_t at = 0; at < ENTRY_BYTES; at += LZ4_BLOCK) {
            fx::Bytes block(size_t(LZ4_compressBound(int(LZ4_BLOCK))), 0);
            const int n = LZ4_compress_HC(reinterpret_cast<const char *>(data.data() + at),
                                          reinterpret_cast<char *>(block.data()), int(LZ4_BLOCK),
                                          int(block.size()), 12);
            if (n <= 0) std::abort();
            block.resize(size_t(n));
            lz4_blocks.push_back(std::move(block));
        }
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
    const auto scratch = std::make_unique<ResScratch>();
    for (auto _ : state) {
        size_t pos = 4, at = 0;
        for (uint32_t c = 0; c < 64; ++c) {
            const uint32_t packed = fx::get_u32(s.stored, pos) >> 16;
            if (res_decode_chunk(s.stored.data() + pos + 4, packed, out.data() + at, 65536, *scratch) != 0)
                state.SkipWithError("decode failed");
            at += 65536;
            pos = (pos + 4 + packed + 3) & ~size_t(3);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ENTRY_BYTES));
}

// lz4's safe decoder over the same 4 MiB in 64 KiB blocks.
int lz4_decode_all(const Setup &s, uint8_t *out) {
    size_t at = 0;
    for (const fx::Bytes &b : s.lz4_blocks) {
        const int n = LZ4_decompress_safe(reinterpret_cast<const char *>(b.data()),
                                          reinterpret_cast<char *>(out + at), int(b.size()), int(LZ4_BLOCK));
        if (n != int(LZ4_BLOCK)) return -1;
        at += LZ4_BLOCK;
    }
    return 0;
}

void BM_Lz4Decode(benchmark::State &state) {
    const Setup &s = setup();
    fx::Bytes out(ENTRY_BYTES);
    for (auto _ : state) {
        if (lz4_decode_all(s, out.data()) != 0) state.SkipWithError("lz4 decode failed");
        benchmark::ClobberMemory();
    }
    if (out != s.data) state.SkipWithError("lz4 bytes differ");
    size_t packed = 0;
    for (const fx::Bytes &b : s.lz4_blocks) packed += b.size();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ENTRY_BYTES));
    state.counters["packed_pct"] = 100.0 * double(packed) / double(ENTRY_BYTES);
}

// Our decoder and lz4's on the same bytes in one loop, timed apart: the goal
// is at least half of lz4's speed (ratio_pct >= 50).
void BM_DecodeVsLz4(benchmark::State &state) {
    const Setup &s = setup();
    fx::Bytes out(ENTRY_BYTES), lz(ENTRY_BYTES);
    using Clock = std::chrono::steady_clock;
    Clock::duration t_lz4{}, t_ours{};
    uint32_t id = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (lz4_decode_all(s, lz.data()) != 0) state.SkipWithError("lz4 decode failed");
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        if (res_read(id, 0, out.data(), ENTRY_BYTES) != ENTRY_BYTES) state.SkipWithError("read failed");
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        t_lz4 += t1 - t0;
        t_ours += t2 - t1;
        id ^= 1;
    }
    if (out != s.data || lz != s.data) state.SkipWithError("decoded bytes differ");
    const double n = double(state.iterations()) * double(ENTRY_BYTES);
    const double lz4_s = std::chrono::duration<double>(t_lz4).count();
    const double ours_s = std::chrono::duration<double>(t_ours).count();
    state.counters["lz4_GBps"] = n / lz4_s / 1e9;
    state.counters["read_GBps"] = n / ours_s / 1e9;
    state.counters["ratio_pct"] = 100.0 * lz4_s / ours_s;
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
BENCHMARK(BM_Lz4Decode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeVsLz4)->Unit(benchmark::kMicrosecond);

} // namespace
