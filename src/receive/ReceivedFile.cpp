#include "receive/ReceivedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void PutVlq(std::vector<uint8_t>& out, uint64_t value)
{
    // A file's quantities hold 28 bits; longer gaps or messages do not occur in a recording
    // (16 days, 256 MiB), and BuildMidImage refuses them rather than write a wrong file.
    if (value > 0x0FFFFFFFu) {
        throw std::length_error("a time or length past what a MIDI file can hold");
    }
    uint8_t groups[4];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n > 1) {
        out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    }
    out.push_back(groups[0]);
}

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

std::string SystemText(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

} // namespace

std::optional<EReceivedFormat> ReceivedFormatOf(const std::string& path)
{
    if (path.size() < 4) {
        return std::nullopt;
    }
    std::string suffix = path.substr(path.size() - 4);
    for (char& c : suffix) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (suffix == ".syx") {
        return EReceivedFormat::Syx;
    }
    if (suffix == ".mid") {
        return EReceivedFormat::Mid;
    }
    return std::nullopt;
}

std::vector<uint8_t> BuildSyxImage(const std::vector<CReceivedMessage>& messages)
{
    std::vector<uint8_t> image;
    for (const CReceivedMessage& message : messages) {
        image.insert(image.end(), message.m_bytes.begin(), message.m_bytes.end());
    }
    return image;
}

uint64_t NsToReceivedTicks(uint64_t ns)
{
    constexpr uint64_t kTicksPerSecond = 1000000ull * kReceivedTicksPerQuarter / kReceivedTempoUs;
    // ns * 192 would overflow only after 3 years.
    return (ns * kTicksPerSecond + 500000000ull) / 1000000000ull;
}

std::vector<uint8_t> BuildMidImage(const std::vector<CReceivedMessage>& messages)
{
    std::vector<uint8_t> track = {0x00,
                                  0xFF,
                                  0x51,
                                  0x03,
                                  static_cast<uint8_t>(kReceivedTempoUs >> 16),
                                  static_cast<uint8_t>(kReceivedTempoUs >> 8),
                                  static_cast<uint8_t>(kReceivedTempoUs)};
    const uint64_t first = messages.empty() ? 0 : messages.front().m_nTimeNs;
    uint64_t lastTick = 0;
    for (const CReceivedMessage& message : messages) {
        if (message.m_bytes.empty()) {
            continue;
        }
        // Times only grow, but a clock that stepped back must not give a negative gap.
        const uint64_t ns = message.m_nTimeNs > first ? message.m_nTimeNs - first : 0;
        const uint64_t tick = std::max(NsToReceivedTicks(ns), lastTick);
        PutVlq(track, tick - lastTick);
        lastTick = tick;
        if (message.m_bytes.front() == 0xF0) {
            // A SysEx longer than one event can carry goes on in F7 packets at the same tick, the
            // form readers (ours included) join again.
            const auto& bytes = message.m_bytes;
            size_t at = 1;
            do {
                const size_t length = std::min(kReceivedMaxEventBytes, bytes.size() - at);
                if (at != 1) {
                    track.push_back(0x00); // delta 0: the same tick
                }
                track.push_back(at == 1 ? 0xF0 : 0xF7);
                PutVlq(track, length);
                track.insert(track.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
                at += length;
            } while (at < bytes.size());
        } else if (message.m_bytes.front() < 0xF0) {
            track.insert(track.end(), message.m_bytes.begin(), message.m_bytes.end());
        } else {
            track.push_back(0xF7);
            PutVlq(track, message.m_bytes.size());
            track.insert(track.end(), message.m_bytes.begin(), message.m_bytes.end());
        }
    }
    for (const uint8_t b : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x2F}, uint8_t{0x00}}) {
        track.push_back(b);
    }
    std::vector<uint8_t> image = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, kReceivedTicksPerQuarter};
    for (const char b : {'M', 'T', 'r', 'k'}) {
        image.push_back(static_cast<uint8_t>(b));
    }
    if (track.size() > UINT32_MAX) {
        throw std::length_error("a recording past what a MIDI file can hold");
    }
    Put32(image, static_cast<uint32_t>(track.size()));
    image.insert(image.end(), track.begin(), track.end());
    return image;
}

bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes, bool force,
                    std::string& reason)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A dot name beside the target: the same file system, so the rename is one step.
    std::string temp = (slash == std::string::npos ? std::string() : folder) + "." + base + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        reason = SystemText("cannot create a file in " + folder, errno);
        return false;
    }
    const auto fail = [&](const std::string& what, int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        reason = SystemText(what, error);
        return false;
    };
    // mkostemp makes the file 0600; a recording is an ordinary document.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) {
        return fail("cannot set the permissions of " + temp, errno);
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return fail("cannot write " + temp, n < 0 ? errno : EIO);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        return fail("cannot write " + temp, errno);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        reason = SystemText("cannot write " + temp, error);
        return false;
    }
    int renamed = 0;
    if (force) {
        renamed = ::rename(temp.c_str(), path.c_str());
    } else {
        // Replaces nothing: fails with EEXIST when the name is taken, at the moment of the rename.
        renamed = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without that flag: a hard link fails the same way when the name is taken.
            renamed = ::link(temp.c_str(), path.c_str());
            if (renamed == 0) {
                ::unlink(temp.c_str());
            }
        }
    }
    if (renamed != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        reason = error == EEXIST ? path + ": the file exists already"
                                 : SystemText("cannot rename " + temp + " to " + path, error);
        return false;
    }
    return true;
}
