// Benchmark of "ZPWork179.dll" (not a test): extraction to memory through
// ZP_UnzExec against a plain loop of the same work, and a folder run.
//
// (a) ZP_UnzExec extracts one encrypted entry of 23,005,696 pseudo-program
//     bytes, Deflated at level 9 (about 41 percent), into a memory block,
//     as the setup does with each program it installs.
// (b) The reference: the same traditional decryption, zlib's raw inflate
//     and zlib's CRC-32 over the same bytes, in a loop of its own.
// Each is timed as the median of several runs; the ratio (a)/(b) tells what
// the library's framing costs. Then a folder-mode run over a 40-file tree
// of 15.7 MB. Peak memory is the process's peak working set.
//
//   worker_benchmark [runs]

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/crypto/TraditionalCipher.h"
#include "worker/protocol/ZpRecords.h"
#include "tests/support/ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kEntrySize = 23005696;
const char kPassword[] = "Ostrakine-2025";

template <class Fn>
Fn Bind(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// What a component's callback costs at least: a look at the code.
std::int32_t ZP_STDCALL Quiet(void*, ZpCallbackRecord* record)
{
    volatile std::int32_t code = record->ActionCode;
    (void)code;
    return 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double ThreadCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto value = [](const FILETIME& f) {
        return static_cast<double>((static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e7;
    };
    return value(kernel) + value(user);
}

PROCESS_MEMORY_COUNTERS Memory()
{
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    return pmc;
}

double Megabytes(SIZE_T bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

ZpUnzipCommand Command(const std::string& archive, const char* folder)
{
    ZpUnzipCommand c{};
    c.CallerVersion = ZP_WORKER_VERSION;
    c.CallbackProc = &Quiet;
    c.Quiet = 1;
    c.PasswordText = kPassword;
    c.PasswordTries = 3;
    c.ArchivePath = archive.c_str();
    c.ExtractFolder = const_cast<char*>(folder);
    c.RecordCheck = ZP_RECORD_CHECK;
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    HMODULE library = LoadLibraryA(ZP_WORKER_DLL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s\n", ZP_WORKER_DLL);
        return 1;
    }
    const auto unzExec = Bind<ZpUnzExecFn>(library, "ZP_UnzExec");

    char tempPath[MAX_PATH];
    GetTempPathA(MAX_PATH, tempPath);
    const fs::path temp = fs::path(tempPath) / "zp-benchmark";
    fs::remove_all(temp);
    fs::create_directories(temp);

    // The archive: one encrypted program, Deflated at level 9.
    FixtureEntry entry;
    entry.name = "velkor.exe";
    entry.data = PseudoProgram(kEntrySize, 2025);
    entry.password = kPassword;
    FixtureLayout layout;
    const Bytes zip = BuildZip({entry}, &layout);
    const std::string archive = (temp / "cacfile.zip").string();
    {
        FILE* f = std::fopen(archive.c_str(), "wb");
        std::fwrite(zip.data(), 1, zip.size(), f);
        std::fclose(f);
    }
    const std::size_t dataStart = layout.local[0] + 30 + entry.name.size();
    const Bytes stored(zip.begin() + static_cast<std::ptrdiff_t>(dataStart),
                       zip.begin() + static_cast<std::ptrdiff_t>(layout.directory));
    const std::uint32_t expectedCrc = Crc32(entry.data);
    std::printf("entry: %zu bytes, stored %zu bytes (%.1f%%), encrypted\n", kEntrySize, stored.size(),
                100.0 * static_cast<double>(stored.size()) / kEntrySize);

    // (a) and (b) take turns, so that whatever else the machine is doing
    // weighs on both alike. Wall time and the thread's CPU time are both
    // kept; on a busy machine the CPU time is the steadier figure.
    std::vector<std::uint8_t> block(kEntrySize);
    std::vector<std::string> spec = {entry.name};
    ZpSpecEntry specs[1] = {};
    specs[0].Text = spec[0].c_str();
    std::vector<std::uint8_t> work(stored.size());
    std::vector<std::uint8_t> output(kEntrySize);
    std::vector<double> aWall, aCpu, bWall, bCpu;
    // Every buffer of the benchmark is touched before the first call, so the
    // peak's growth across it is the library's own.
    const SIZE_T before = Memory().WorkingSetSize;
    SIZE_T libraryPeak = 0;
    for (int i = 0; i < runs; ++i) {
        ZpUnzipCommand c = Command(archive, nullptr);
        c.SpecCount = 1;
        c.SpecList = specs;
        c.ToMemory = 1;
        c.OutBlock = block.data();
        c.OutBlockSize = static_cast<std::uint32_t>(block.size());
        auto start = std::chrono::steady_clock::now();
        double cpu = ThreadCpuSeconds();
        const std::int32_t result = unzExec(&c);
        aCpu.push_back(ThreadCpuSeconds() - cpu);
        aWall.push_back(Seconds(std::chrono::steady_clock::now() - start));
        if (result != 1 || !std::equal(block.begin(), block.end(), entry.data.begin())) {
            std::fprintf(stderr, "extraction failed: %d\n", result);
            return 1;
        }
        if (i == 0)
            libraryPeak = Memory().PeakWorkingSetSize;

        start = std::chrono::steady_clock::now();
        cpu = ThreadCpuSeconds();
        std::copy(stored.begin(), stored.end(), work.begin());
        TraditionalCipher cipher(kPassword);
        TraditionalCipher::Header header;
        std::copy(work.begin(), work.begin() + 12, header.begin());
        if (!cipher.CheckHeader(header, static_cast<std::uint8_t>(expectedCrc >> 24)))
            return 1;
        cipher.Decrypt(work.data() + 12, work.size() - 12);
        z_stream z{};
        inflateInit2(&z, -MAX_WBITS);
        z.next_in = work.data() + 12;
        z.avail_in = static_cast<uInt>(work.size() - 12);
        z.next_out = output.data();
        z.avail_out = static_cast<uInt>(output.size());
        const int rc = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), output.data(), static_cast<uInt>(output.size()));
        bCpu.push_back(ThreadCpuSeconds() - cpu);
        bWall.push_back(Seconds(std::chrono::steady_clock::now() - start));
        if (rc != Z_STREAM_END || crc != expectedCrc)
            return 1;
    }

    std::printf("                                   wall median   wall min   thread CPU median\n");
    std::printf("(a) ZP_UnzExec to memory:         %8.1f ms %8.1f ms %8.1f ms\n", Median(aWall) * 1000,
                *std::min_element(aWall.begin(), aWall.end()) * 1000, Median(aCpu) * 1000);
    std::printf("(b) decrypt + inflate + CRC-32:   %8.1f ms %8.1f ms %8.1f ms\n", Median(bWall) * 1000,
                *std::min_element(bWall.begin(), bWall.end()) * 1000, Median(bCpu) * 1000);
    std::printf("ratio (a)/(b), %d runs each:        %8.3f    %8.3f    %8.3f\n", runs, Median(aWall) / Median(bWall),
                *std::min_element(aWall.begin(), aWall.end()) / *std::min_element(bWall.begin(), bWall.end()),
                Median(aCpu) / Median(bCpu));
    std::printf("peak working set: %.1f MB, of which the library's call added %.2f MB\n", Megabytes(libraryPeak),
                Megabytes(libraryPeak > before ? libraryPeak - before : 0));

    // Folder mode: a tree of 40 files, 15.7 MB in all.
    std::vector<FixtureEntry> tree;
    std::size_t total = 0;
    for (int i = 0; i < 40; ++i) {
        FixtureEntry f;
        f.name = "Firebird-2.1.1.1/" + std::string(i < 10 ? "bin/" : i < 25 ? "lib/" : "doc/") + "file" +
                 std::to_string(i) + (i % 3 == 0 ? ".dll" : ".txt");
        const std::size_t size = 15700000 / 40 + static_cast<std::size_t>((i * 7919) % 40000) - 20000;
        f.data = PseudoProgram(size, static_cast<std::uint32_t>(100 + i));
        total += size;
        tree.push_back(std::move(f));
    }
    const Bytes treeZip = BuildZip(tree);
    const std::string treeArchive = (temp / "firebird.zip").string();
    {
        FILE* f = std::fopen(treeArchive.c_str(), "wb");
        std::fwrite(treeZip.data(), 1, treeZip.size(), f);
        std::fclose(f);
    }
    const std::string out = (temp / "tree\\").string();
    fs::create_directories(out);
    char folder[261] = {};
    lstrcpynA(folder, out.c_str(), sizeof folder);
    std::vector<double> tree_times;
    for (int i = 0; i < std::max(3, runs / 2); ++i) {
        ZpUnzipCommand c = Command(treeArchive, folder);
        c.KeepDirNames = 1;
        c.OverwriteAll = 1;
        const auto start = std::chrono::steady_clock::now();
        const std::int32_t result = unzExec(&c);
        tree_times.push_back(Seconds(std::chrono::steady_clock::now() - start));
        if (result != 40) {
            std::fprintf(stderr, "folder extraction gave %d\n", result);
            return 1;
        }
    }
    const double t = Median(tree_times);
    std::printf("folder mode, 40 files, %.1f MB:   %8.1f ms (median of %zu), %.1f MB/s\n", total / 1e6, t * 1000,
                tree_times.size(), total / 1e6 / t);
    std::printf("peak working set at the end: %.1f MB\n", Megabytes(Memory().PeakWorkingSetSize));

    FreeLibrary(library);
    fs::remove_all(temp);
    return 0;
}
