#include "platform/SystemMidiOut.h"

#include <exception>
#include <unordered_set>

#include "platform/AlsaRawMidiOut.h"
#include "platform/AlsaSeqMidiOut.h"
#include "platform/JackMidiOut.h"

namespace {
std::vector<std::unique_ptr<IMidiOutBackend>> RealBackends()
{
    std::vector<std::unique_ptr<IMidiOutBackend>> backends;
    backends.push_back(std::make_unique<CAlsaRawMidiOut>());
    backends.push_back(std::make_unique<CAlsaSeqMidiOut>());
    backends.push_back(std::make_unique<CJackMidiOut>());
    return backends;
}
} // namespace

CSystemMidiOut::CSystemMidiOut() : CSystemMidiOut(RealBackends()) {}

CSystemMidiOut::CSystemMidiOut(std::vector<std::unique_ptr<IMidiOutBackend>> backends)
    : m_backends(std::move(backends))
{}

CSystemMidiOut::~CSystemMidiOut() = default;

void CSystemMidiOut::Refresh()
{
    m_entries.clear();
    for (const std::unique_ptr<IMidiOutBackend>& backend : m_backends) {
        // A path that fails to list (even by running out of memory) only loses its own devices.
        try {
            std::vector<std::string> names = backend->ListDevices();
            for (size_t i = 0; i < names.size(); ++i) {
                m_entries.push_back({backend.get(), i, std::move(names[i])});
            }
        } catch (const std::exception&) {
            std::erase_if(m_entries, [&](const CEntry& entry) { return entry.m_pBackend == backend.get(); });
        }
    }
    // A device is chosen by name, so every name must be one device: two identical interfaces
    // become "Name" and "Name (2)", in list order.
    std::unordered_set<std::string> taken;
    for (CEntry& entry : m_entries) {
        if (!taken.insert(entry.m_strName).second) {
            std::string unique;
            for (unsigned n = 2;; ++n) {
                unique = entry.m_strName + " (" + std::to_string(n) + ")";
                if (taken.count(unique) == 0) {
                    break;
                }
            }
            entry.m_strName = unique;
            taken.insert(std::move(unique));
        }
    }
}

uint32_t CSystemMidiOut::GetNumDevs()
{
    Refresh();
    return static_cast<uint32_t>(m_entries.size());
}

int CSystemMidiOut::GetDevName(uint32_t id, std::string& name)
{
    if (id == 0) {
        Refresh();
    }
    if (id >= m_entries.size()) {
        return kMidiErrBadDevice;
    }
    try {
        name = m_entries[id].m_strName;
    } catch (const std::exception&) {
        return kMidiErrNoMem;
    }
    return kMidiOk;
}

int CSystemMidiOut::Open(uint32_t id, std::unique_ptr<IMidiOutDevice>& device)
{
    if (id >= m_entries.size()) {
        return kMidiErrBadDevice;
    }
    try {
        return m_entries[id].m_pBackend->Open(m_entries[id].m_nIndex, device);
    } catch (const std::exception&) {
        device.reset();
        return kMidiErrNoMem;
    }
}

std::string CSystemMidiOut::GetListProblems() const
{
    std::string problems;
    for (const auto& backend : m_backends) {
        if (const std::string problem = backend->GetListProblem(); !problem.empty()) {
            problems += (problems.empty() ? "" : "; ") + problem;
        }
    }
    return problems;
}
