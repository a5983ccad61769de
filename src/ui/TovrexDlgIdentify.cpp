// The main window's device list asks the chosen output who it is: the Universal Identity
// Request goes out on it, and the Identity Reply that comes back on the input of the same name
// is shown as the list's tooltip. Polled on the UI thread; it gives way to a send or a receive.

#include <QTimerEvent>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "receive/IdentityReply.h"
#include "ui/DeviceCombo.h"
#include "ui/TextDecoding.h"
#include "ui/TovrexDlg.h"

void CTovrexDlg::IdentifyChosenDevice()
{
    EndIdentify();
    if (m_opening.m_pMidiIn == nullptr || m_opening.m_pSystem == nullptr || !m_bDeviceChosen ||
        m_sender.IsRunning() || m_pReceiveDlg)
        return;
    // Only a device that has an input of the output's own name can answer where we listen.
    const std::vector<std::string> inputs = m_opening.m_pMidiIn->ListDevices();
    if (std::find(inputs.begin(), inputs.end(), m_strWantedDevice) == inputs.end())
        return;
    CReceiveSettings settings;
    settings.m_strInput = m_strWantedDevice;
    settings.m_nTimeoutS = kIdentifySeconds;
    settings.m_nIdleS = kIdentifySeconds + 1; // every reply within the time, however spaced
    CReceiveRequest request;
    request.m_pMidi = &m_midi;
    request.m_pSystem = m_opening.m_pSystem;
    request.m_strOutput = m_strWantedDevice;
    request.m_bytes.assign(std::begin(kIdentityRequest), std::end(kIdentityRequest));
    settings.m_request = std::move(request);
    auto session = std::make_unique<CReceiveSession>(*m_opening.m_pMidiIn, std::move(settings));
    // A device that cannot be asked (busy, no permission) simply shows no identity.
    if (session->Start())
        return;
    m_pIdentify = std::move(session);
    m_strIdentified = m_strWantedDevice;
    m_nIdentifyTimerId = startTimer(kIdentifyPollMs);
}

void CTovrexDlg::PollIdentify()
{
    if (!m_pIdentify || m_pIdentify->Poll())
        return;
    const CReceiveOutcome outcome = m_pIdentify->Finish();
    const std::string device = m_strIdentified;
    EndIdentify();
    QStringList replies;
    for (const CReceivedMessage& message : outcome.m_messages)
        if (const std::optional<CIdentityReply> reply =
                ParseIdentityReply(message.m_bytes.data(), message.m_bytes.size()))
            replies.append(tr("Identity: %1").arg(TextDecoding::DecodeForDisplay(IdentityReplyText(*reply))));
    // The answer belongs to the device that was asked, and only while it is still the one chosen.
    if (!m_bDeviceChosen || device != m_strWantedDevice)
        return;
    const QString shown = TextDecoding::DecodeForDisplay(device);
    m_strIdentityTip =
        replies.isEmpty()
            ? shown + u'\n' +
                  tr("No Identity Reply within %1 s on the input of that name.").arg(kIdentifySeconds)
            : shown + u'\n' + replies.join(u'\n');
    m_comboDevice->setToolTip(m_strIdentityTip);
}

void CTovrexDlg::EndIdentify()
{
    if (m_nIdentifyTimerId != 0) {
        killTimer(m_nIdentifyTimerId);
        m_nIdentifyTimerId = 0;
    }
    // Closing it frees the output and the input for whatever comes next; nothing is written.
    if (m_pIdentify) {
        m_pIdentify->Cancel();
        (void)m_pIdentify->Finish();
        m_pIdentify.reset();
    }
}
