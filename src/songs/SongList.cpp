#include "songs/SongList.h"

#include <algorithm>
#include <span>

CSongList::CSongList(ISongListClient& sender) : m_sender(sender) {}

CSongList::~CSongList()
{
    DeleteAll();
}

int CSongList::AddFile(const std::string& path, const std::string& fileName, std::string* pReason)
{
    auto song = std::make_unique<CSong>();
    const int loaded = CSyxFile::HasSyxSuffix(fileName)
                           ? LoadSyxFile(*song, path, m_nSyxGapMs, pReason)
                           : song->Load(path, song->m_events, pReason, &m_images);
    if (loaded == 0) {
        // The song goes with every record the reader stored before it refused the file.
        return 0;
    }
    return AddSong(std::move(song), fileName);
}

int CSongList::AddSong(std::unique_ptr<CSong> song, const std::string& fileName)
{
    if (song == nullptr) {
        return 0;
    }
    song->m_strFileName = fileName;
    m_songs.push_back(std::move(song));
    return 1;
}

void CSongList::DeleteAll()
{
    // The worker of a run reads these songs and borrows their bytes.
    if (m_sender.IsReading(*this)) {
        m_sender.Stop();
    }
    m_songs.clear();
    m_images.Reset();
    m_pCurSong = nullptr;
    m_run.clear();
    m_nRunPos = 0;
    m_sender.SetSongList(nullptr);
}

std::vector<int> CSongList::RunFrom(int first) const
{
    std::vector<int> run;
    for (int index = std::max(first, 0); index < GetSize(); ++index) {
        run.push_back(index);
    }
    return run;
}

bool CSongList::IsValidRun(std::span<const int> run) const
{
    return std::all_of(run.begin(), run.end(), [this](int index) { return GetSong(index) != nullptr; });
}

uint32_t CSongList::GetTotalTicks(int first) const
{
    return GetTotalTicks(RunFrom(first));
}

uint64_t CSongList::GetRunTicks(int first) const
{
    return GetRunTicks(RunFrom(first));
}

uint64_t CSongList::GetPlannedMs(int first) const
{
    return GetPlannedMs(RunFrom(first));
}

uint32_t CSongList::GetTotalTicks(std::span<const int> run) const
{
    uint32_t total = 0;
    for (const int index : run) {
        const CSong& song = *m_songs[static_cast<size_t>(index)];
        const size_t count = song.m_events.GetSize();
        if (count != 0) {
            total += song.m_events.GetAt(count - 1).m_time; // wraps modulo 2^32
        }
    }
    return total;
}

namespace {

// The ticks a song's clock runs: from its first record to its last (times wrap modulo 2^32).
uint32_t SpanTicks(const CSong& song)
{
    const size_t count = song.m_events.GetSize();
    return count == 0 ? 0 : song.m_events.GetAt(count - 1).m_time - song.m_events.GetAt(0).m_time;
}

} // namespace

uint64_t CSongList::GetRunTicks(std::span<const int> run) const
{
    uint64_t total = 0;
    for (const int index : run) {
        total += SpanTicks(*m_songs[static_cast<size_t>(index)]);
    }
    return total;
}

uint64_t CSongList::GetPlannedMs(std::span<const int> run) const
{
    // A tick rate r delivers r / 2^22 ticks per millisecond (see the sender's clock step). A
    // song's clock starts at its first record, so what comes before it takes no time.
    uint64_t total = 0;
    for (const int index : run) {
        const CSong& song = *m_songs[static_cast<size_t>(index)];
        const uint64_t ticks = SpanTicks(song);
        const uint64_t rate = LimitRate(song.m_tickRate);
        total += ((ticks << 22) + rate / 2) / rate;
    }
    return total;
}

uint64_t CSongList::CountMessages(std::span<const int> run) const
{
    uint64_t count = 0;
    for (const int index : run) {
        const CSong& song = *m_songs[static_cast<size_t>(index)];
        for (size_t r = 0; r < song.m_events.GetSize(); ++r) {
            // The record that ends a message: the end record has no bytes, a packet that goes
            // on is counted with its last one.
            if (song.m_events.GetAt(r).m_length != 0 && !GoesOn(song, r)) {
                ++count;
            }
        }
    }
    return count;
}

uint32_t CSongList::LimitRate(uint32_t rate)
{
    if (rate < kMinTickRate) {
        return kMinTickRate;
    }
    if (rate > kMaxTickRate) {
        return kMaxTickRate;
    }
    return rate;
}

void CSongList::Rewind(int first)
{
    Rewind(RunFrom(first));
}

void CSongList::Rewind(std::vector<int> run)
{
    m_nCurEvent = 0;
    m_nRunPos = 0;
    m_run = std::move(run);
    if (m_run.empty() || !IsValidRun(m_run)) {
        m_run.clear();
        m_nCurSong = static_cast<int32_t>(m_songs.size());
        m_pCurSong = nullptr;
        return;
    }
    m_nCurSong = m_run.front();
    m_pCurSong = m_songs[static_cast<size_t>(m_nCurSong)].get();
    m_sender.SetTickRate(LimitRate(m_pCurSong->m_tickRate));
    m_sender.ResetProgress(GetTotalTicks(m_run));
}

int CSongList::GetRunNext() const
{
    const auto next = static_cast<size_t>(m_nRunPos) + 1;
    return next < m_run.size() ? m_run[next] : -1;
}

ECursor CSongList::NextEvent(CSongEventRef& event)
{
    if (m_pCurSong == nullptr) {
        return ECursor::End;
    }
    const int32_t taken = m_nCurEvent++;
    if (static_cast<size_t>(taken) < m_pCurSong->m_events.GetSize()) {
        const CSongEvent record = m_pCurSong->m_events.GetAt(static_cast<size_t>(taken));
        event = {record.m_time, record.m_length, record.m_pData,
                 GoesOn(*m_pCurSong, static_cast<size_t>(taken))};
        return ECursor::SameSong;
    }
    // A song built without any record (only AddSong can make one) hands out nothing; the
    // walk goes on with the song after it.
    for (;;) {
        ++m_nRunPos;
        if (static_cast<size_t>(m_nRunPos) >= m_run.size()) {
            // The walk has ended; forgetting the song keeps every later call at End without the
            // indexes counting on.
            m_nCurSong = static_cast<int32_t>(m_songs.size());
            m_pCurSong = nullptr;
            return ECursor::End;
        }
        m_nCurSong = m_run[static_cast<size_t>(m_nRunPos)];
        m_pCurSong = m_songs[static_cast<size_t>(m_nCurSong)].get();
        m_nCurEvent = 0;
        m_sender.SetTickRate(LimitRate(m_pCurSong->m_tickRate));
        if (m_pCurSong->m_events.GetSize() != 0) {
            break;
        }
    }
    const CSongEvent record = m_pCurSong->m_events.GetAt(0);
    m_nCurEvent = 1;
    event = {record.m_time, record.m_length, record.m_pData, GoesOn(*m_pCurSong, 0)};
    return ECursor::NextSong;
}

bool CSongList::GoesOn(const CSong& song, size_t index)
{
    // A packet flagged as going on before the song's end record ends its message there: the
    // sender never waits for a packet that will not come.
    return song.m_events.GetAt(index).m_bMore && index + 1 < song.m_events.GetSize() &&
           song.m_events.GetAt(index + 1).m_length != 0;
}

uint64_t CSongList::GetMessageRest() const
{
    if (m_pCurSong == nullptr || m_nCurEvent <= 0) {
        return 0;
    }
    uint64_t rest = 0;
    for (auto index = static_cast<size_t>(m_nCurEvent - 1); GoesOn(*m_pCurSong, index); ++index) {
        rest += m_pCurSong->m_events.GetAt(index + 1).m_length;
    }
    return rest;
}

const CSong* CSongList::GetSong(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_songs.size()) {
        return nullptr;
    }
    return m_songs[static_cast<size_t>(index)].get();
}

std::string CSongList::GetFileName(int index) const
{
    const CSong* song = GetSong(index);
    return song != nullptr ? song->m_strFileName : std::string();
}

std::string CSongList::GetSongName(int index) const
{
    const CSong* song = GetSong(index);
    return song != nullptr ? song->m_strName : std::string();
}

std::string CSongList::GetCopyright(int index) const
{
    const CSong* song = GetSong(index);
    return song != nullptr ? song->m_strCopyright : std::string();
}

uint32_t CSongList::GetTickRate(int index) const
{
    const CSong* song = GetSong(index);
    return song != nullptr ? song->m_tickRate : 0;
}

std::string CSongList::GetCurrentFileName() const
{
    return GetFileName(m_nCurSong);
}

std::string CSongList::GetCurrentSongName() const
{
    return GetSongName(m_nCurSong);
}

std::string CSongList::GetCurrentCopyright() const
{
    return GetCopyright(m_nCurSong);
}

uint32_t CSongList::GetCurrentTickRate() const
{
    return GetTickRate(m_nCurSong);
}
