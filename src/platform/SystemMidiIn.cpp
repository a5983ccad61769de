#include "platform/SystemMidiIn.h"

#include <exception>
#include <unordered_set>

#include "platform/AlsaRawMidiIn.h"
#include "platform/AlsaSeqMidiIn.h"
#include "platform/JackMidiIn.h"

namespace {
std::vector<std::unique_ptr<IMidiInBackend>> RealBackends()
{
    std::vector<std::unique_ptr<IMidiInBackend>> backends;
    backends.push_back(std::make_unique<CAlsaRawMidiIn>());
    backends.push_back(std::make_unique<CAlsaSeqMidiIn>());
    backends.push_back(std::make_unique<CJackMidiIn>());
    return backends;
}
} // namespace

CSystemMidiIn::CSystemMidiIn() : CSystemMidiIn(RealBackends()) {}

CSystemMidiIn::CSystemMidiIn(std::vector<std::unique_ptr<IMidiInBackend>> backends)
    : m_backends(std::move(backends))
{}

CSystemMidiIn::~CSystemMidiIn() = default;

std::vector<std::string> CSystemMidiIn::ListDevices()
{
    m_entries.clear();
    for (const std::unique_ptr<IMidiInBackend>& backend : m_backends) {
        // A path that fails to list only loses its own devices.
        try {
            std::vector<std::string> names = backend->ListDevices();
            for (size_t i = 0; i < names.size(); ++i) {
                m_entries.push_back({backend.get(), i, std::move(names[i])});
            }
        } catch (const std::exception&) {
            std::erase_if(m_entries, [&](const CEntry& entry) { return entry.m_pBackend == backend.get(); });
        }
    }
    // The same rule as the outputs': the second "Name" becomes "Name (2)", in list order.
    std::unordered_set<std::string> taken;
    std::vector<std::string> names;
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
        names.push_back(entry.m_strName);
    }
    return names;
}

int CSystemMidiIn::Open(uint32_t id, IMidiInSink& sink, std::unique_ptr<IMidiInDevice>& device)
{
    m_strOpenError.clear();
    if (id >= m_entries.size()) {
        return kMidiErrBadDevice;
    }
    try {
        const int result = m_entries[id].m_pBackend->Open(m_entries[id].m_nIndex, sink, device);
        if (result != kMidiOk) {
            m_strOpenError = m_entries[id].m_pBackend->GetOpenErrorText();
        }
        return result;
    } catch (const std::exception&) {
        device.reset();
        return kMidiErrNoMem;
    }
}

std::string CSystemMidiIn::GetListProblems() const
{
    std::string problems;
    for (const auto& backend : m_backends) {
        if (const std::string problem = backend->GetListProblem(); !problem.empty()) {
            problems += (problems.empty() ? "" : "; ") + problem;
        }
    }
    return problems;
}
