// The registry's hives at 1,000, 10,000 and 100,000 keys: read from REGEDIT4
// text into the key tree (load), written back as text (save), every entry
// found by name in the other case (lookup), the whole tree walked in
// enumeration order (enumerate), a key emptied entry by entry as a
// delete-all loop empties it (delete_all), and a machine folder's hive opened
// from its file as every zlvctl command opens it. Shapes: flat (every key below one
// key), grouped (100 keys per group below one key) and 100,000 values in one
// key. Each run also reports the cost per key (or value), so that growth is
// visible: linear growth keeps it flat across the sizes. The load also
// reports the heap that the loaded tree holds per key (or value),
// `heap_per_entry`, and per byte of the hive's text: the larger part of a
// command's peak memory (bench/process_bench.py measures the peak RSS).
//
// bench/process_bench.py loads the same hives into Wine's wineserver, the
// yardstick for the load.
#include "../platform/src/registry_regedit.h"

#include <zlv/registry.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace reg = zlv::platform::registry;

enum Shape { kFlat, kGrouped, kValues };

// The text of a hive of `count` keys (or values) of `shape`; every key holds
// one string value, as a typical hardware or software key holds a few.
std::string hiveText(Shape shape, int count) {
    std::string text = "REGEDIT4\n\n";
    char line[160];
    if (shape == kValues) {
        text += "[HKEY_LOCAL_MACHINE\\Software\\Bench\\Values]\n";
        for (int i = 0; i < count; ++i) {
            std::snprintf(line, sizeof line, "\"Value%06d\"=\"data of value %d\"\n", i, i);
            text += line;
        }
        return text;
    }
    for (int i = 0; i < count; ++i) {
        if (shape == kFlat)
            std::snprintf(line, sizeof line, "[HKEY_LOCAL_MACHINE\\Software\\Bench\\Key%06d]\n", i);
        else
            std::snprintf(line, sizeof line,
                          "[HKEY_LOCAL_MACHINE\\Software\\Bench\\Group%04d\\Key%06d]\n", i / 100,
                          i);
        text += line;
        std::snprintf(line, sizeof line, "\"Name\"=\"key %d\"\n\n", i);
        text += line;
    }
    return text;
}

void perEntry(benchmark::State& state, int count) {
    state.counters["per_entry"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["entries"] = count;
}

void BM_Load(benchmark::State& state, Shape shape) {
    const int count = static_cast<int>(state.range(0));
    const std::string text = hiveText(shape, count);
    for (auto _ : state) {
        auto root = reg::makeRoot();
        std::string error;
        if (!reg::parseRegedit(text, "HKEY_LOCAL_MACHINE", "bench.reg", root, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(root.get());
    }
    perEntry(state, count);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    // The heap in use with one tree loaded, less without it (glibc's count).
    auto inUse = [] {
        const struct mallinfo2 m = ::mallinfo2();
        return m.uordblks + m.hblkhd; // small chunks and mmapped ones
    };
    const size_t before = inUse();
    auto root = reg::makeRoot();
    std::string error;
    reg::parseRegedit(text, "HKEY_LOCAL_MACHINE", "bench.reg", root, error);
    const size_t held = inUse() - before;
    state.counters["heap_per_entry"] = static_cast<double>(held) / count;
    state.counters["heap_per_file_byte"] = static_cast<double>(held) / text.size();
}

void BM_Save(benchmark::State& state, Shape shape) {
    const int count = static_cast<int>(state.range(0));
    auto root = reg::makeRoot();
    std::string error;
    if (!reg::parseRegedit(hiveText(shape, count), "HKEY_LOCAL_MACHINE", "bench.reg", root,
                           error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = reg::writeRegedit(*root, "HKEY_LOCAL_MACHINE");
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    perEntry(state, count);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The tree that a hive of `shape` loads into; `names` gets the paths of its
// entries (keys, or for kValues the value names) in the other case, so that
// every lookup folds case.
reg::KeyPtr loaded(Shape shape, int count, std::vector<reg::Path>& names) {
    auto root = reg::makeRoot();
    std::string error;
    reg::parseRegedit(hiveText(shape, count), "HKEY_LOCAL_MACHINE", "bench.reg", root, error);
    char name[64];
    for (int i = 0; i < count; ++i) {
        if (shape == kValues) {
            std::snprintf(name, sizeof name, "VALUE%06d", i);
            names.push_back({name});
        } else if (shape == kFlat) {
            std::snprintf(name, sizeof name, "KEY%06d", i);
            names.push_back({"SOFTWARE", "BENCH", name});
        } else {
            std::snprintf(name, sizeof name, "KEY%06d", i);
            char group[32];
            std::snprintf(group, sizeof group, "GROUP%04d", i / 100);
            names.push_back({"SOFTWARE", "BENCH", group, name});
        }
    }
    return root;
}

// Finding every key (its path from the root) or every value by name.
void BM_Lookup(benchmark::State& state, Shape shape) {
    const int count = static_cast<int>(state.range(0));
    std::vector<reg::Path> names;
    auto root = loaded(shape, count, names);
    auto values = reg::findPath(root, {"Software", "Bench", "Values"});
    for (auto _ : state) {
        size_t found = 0;
        for (const reg::Path& name : names) {
            if (shape == kValues)
                found += values->findValue(name[0]) != nullptr;
            else
                found += reg::findPath(root, name) != nullptr;
        }
        if (found != names.size()) {
            state.SkipWithError("an entry was not found");
            return;
        }
    }
    perEntry(state, count);
}

// Walking the whole tree in enumeration order: every key's name and class,
// every value's name, type and data.
void BM_Enumerate(benchmark::State& state, Shape shape) {
    const int count = static_cast<int>(state.range(0));
    std::vector<reg::Path> names;
    auto root = loaded(shape, count, names);
    for (auto _ : state) {
        size_t bytes = 0;
        std::vector<const reg::Key*> pending{root.get()};
        while (!pending.empty()) {
            const reg::Key* key = pending.back();
            pending.pop_back();
            bytes += key->name().size() + key->className().size();
            // Each list taken once per key, as the writer and a caller's loop take it.
            const auto& values = key->values();
            for (size_t i = 0; i < values.size(); ++i) {
                const reg::Value& v = values[i];
                bytes += v.name.size() + v.type + v.data.size() + (v.data.empty() ? 0 : v.data[0]);
            }
            const auto& children = key->children();
            for (size_t i = children.size(); i-- > 0;)
                pending.push_back(children[i].get());
        }
        benchmark::DoNotOptimize(bytes);
    }
    perEntry(state, count);
}

// Emptying a key of `count` sub-keys (or values) as a delete-all loop does:
// RegQueryInfoKeyA for the count and the longest name, the entry at position
// 0 enumerated and deleted, until none is left. Linear when a query and a
// deletion from the front cost the same for the 100,000th entry as for the
// last; per_entry shows it.
void BM_DeleteAll(benchmark::State& state, Shape shape) {
    const int count = static_cast<int>(state.range(0));
    char name[64];
    for (auto _ : state) {
        state.PauseTiming();
        reg::reset();
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) != ERROR_SUCCESS) {
            state.SkipWithError("cannot create the key");
            return;
        }
        for (int i = 0; i < count; ++i) {
            std::snprintf(name, sizeof name, "Entry%06d", i);
            if (shape == kValues) {
                RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                               static_cast<DWORD>(std::strlen(name) + 1));
            } else {
                HKEY child = nullptr;
                RegCreateKeyExA(key, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr);
                RegCloseKey(child);
            }
        }
        state.ResumeTiming();
        int deleted = 0;
        for (;;) {
            DWORD subKeys = 0, longestSubKey = 0, values = 0, longestValueName = 0;
            DWORD longestData = 0;
            if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, &longestSubKey, nullptr,
                                 &values, &longestValueName, &longestData, nullptr,
                                 nullptr) != ERROR_SUCCESS)
                break;
            DWORD size = sizeof name;
            if (shape == kValues) {
                if (values == 0 ||
                    RegEnumValueA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr) !=
                        ERROR_SUCCESS ||
                    RegDeleteValueA(key, name) != ERROR_SUCCESS)
                    break;
            } else {
                if (subKeys == 0 ||
                    RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr) !=
                        ERROR_SUCCESS ||
                    RegDeleteKeyA(key, name) != ERROR_SUCCESS)
                    break;
            }
            ++deleted;
        }
        RegCloseKey(key);
        if (deleted != count) {
            state.SkipWithError("not every entry was deleted");
            return;
        }
    }
    perEntry(state, count);
}

// openMachine + closeMachine on a folder holding the hive as system.reg: the
// file read and parsed under the machine lock, nothing written.
void BM_OpenMachine(benchmark::State& state, Shape shape) {
    const int count = static_cast<int>(state.range(0));
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "zlv-regbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    std::ofstream(pattern + "/system.reg", std::ios::binary) << hiveText(shape, count);
    for (auto _ : state) {
        std::string error;
        if (!reg::openMachine(pattern, error) || !reg::closeMachine(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    perEntry(state, count);
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK_CAPTURE(BM_Load, flat, kFlat)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Load, grouped, kGrouped)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Load, values_in_one_key, kValues)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Lookup, flat, kFlat)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Lookup, grouped, kGrouped)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Lookup, values_in_one_key, kValues)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Enumerate, flat, kFlat)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Enumerate, grouped, kGrouped)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Enumerate, values_in_one_key, kValues)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Save, flat, kFlat)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Save, grouped, kGrouped)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Save, values_in_one_key, kValues)->Apply(sizes);
BENCHMARK_CAPTURE(BM_DeleteAll, flat, kFlat)->Apply(sizes);
BENCHMARK_CAPTURE(BM_DeleteAll, values_in_one_key, kValues)->Apply(sizes);
BENCHMARK_CAPTURE(BM_OpenMachine, flat, kFlat)->Apply(sizes);
BENCHMARK_CAPTURE(BM_OpenMachine, values_in_one_key, kValues)->Apply(sizes);

BENCHMARK_MAIN();
