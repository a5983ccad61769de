// What it costs to read a file into fresh memory and then look at it, page by page: the scan's
// limit on a machine where the first user-space access to a page is dear (bench/RESULTS.md
// section 8). Reads FILE into a fresh anonymous mapping of its size, then loads one byte of each
// 4 KiB page twice, and prints the time of each step.
//     first_touch_probe FILE [pread|memset|huge]
// pread: the pages are mapped in one call, then read into (as a song's image is);
// memset: the pages are written from user space instead of read into;
// huge: as pread, on a region advised to use transparent huge pages.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
constexpr size_t kPage = 4096;
constexpr size_t kHuge = size_t{2} << 20;

double Ms(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: first_touch_probe FILE [pread|memset|huge]\n");
        return 2;
    }
    const std::string mode = argc > 2 ? argv[2] : "pread";
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size <= 0) {
        std::perror(argv[1]);
        return 1;
    }
    const auto size = static_cast<size_t>(info.st_size);
    // Room to start on a 2 MiB boundary, which huge pages need.
    const size_t mapped = size + kHuge;
    void* region = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    auto* bytes =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(region) + kHuge - 1) & ~(kHuge - 1));
    if (mode == "huge")
        (void)::madvise(bytes, size & ~(kHuge - 1), MADV_HUGEPAGE);

    const auto start = std::chrono::steady_clock::now();
    (void)::madvise(bytes, size & ~(kPage - 1), MADV_POPULATE_WRITE);
    const auto populated = std::chrono::steady_clock::now();
    if (mode == "memset") {
        std::memset(bytes, 1, size);
    } else {
        size_t done = 0;
        while (done < size) {
            const ssize_t got = ::pread(fd, bytes + done, size - done, static_cast<off_t>(done));
            if (got <= 0) {
                std::perror("pread");
                return 1;
            }
            done += static_cast<size_t>(got);
        }
    }
    const auto filled = std::chrono::steady_clock::now();
    unsigned sum = 0;
    for (size_t at = kPage - 1; at < size; at += kPage)
        sum += *static_cast<volatile uint8_t*>(bytes + at);
    const auto touched = std::chrono::steady_clock::now();
    for (size_t at = kPage - 1; at < size; at += kPage)
        sum += *static_cast<volatile uint8_t*>(bytes + at);
    const auto again = std::chrono::steady_clock::now();

    const double pages = static_cast<double>(size / kPage);
    std::printf("%s: %.1f MB; map in %.1f ms, fill %.1f ms, first look %.1f ms (%.0f ns a page), "
                "second look %.1f ms (checksum %u)\n",
                mode.c_str(), static_cast<double>(size) / 1e6, Ms(start, populated), Ms(populated, filled),
                Ms(filled, touched), Ms(filled, touched) * 1e6 / pages, Ms(touched, again), sum);
    ::munmap(region, mapped);
    ::close(fd);
    return 0;
}
