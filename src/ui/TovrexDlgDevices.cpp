// The main window's device list: listing the outputs, what it says when there are none, choosing
// one and finding it again when the machine's list changes.

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <string>
#include <vector>

#include "ui/DeviceCombo.h"
#include "ui/QtBytes.h"
#include "ui/TextDecoding.h"
#include "ui/TovrexDlg.h"

void CTovrexDlg::UpdateOutputNotice()
{
    const bool none = m_comboDevice->count() == 0;
    m_strNoOutputWhy.clear();
    if (none && m_opening.m_describeMissingOutputs) {
        std::string why = m_opening.m_describeMissingOutputs();
        while (!why.empty() && why.back() == '\n')
            why.pop_back();
        m_strNoOutputWhy = TextDecoding::DecodeForDisplay(why);
    }
    m_comboDevice->setPlaceholderText(none ? tr(kNoOutput) : QString());
    m_labelOutputs->setText(m_strNoOutputWhy.isEmpty() ? QString()
                                                       : tr("No MIDI output:") + u'\n' + m_strNoOutputWhy);
    m_labelOutputs->setVisible(!m_strNoOutputWhy.isEmpty());
    LayOut();
    m_comboDevice->setToolTip(none ? tr(kNoOutput) +
                                         (m_strNoOutputWhy.isEmpty() ? QString() : u'\n' + m_strNoOutputWhy)
                                   : m_strIdentityTip);
    UpdateSummary();
}

void CTovrexDlg::FillDeviceList()
{
    // One listing: asking for device 0 reads every path again, and the numbers after it come
    // from that same list. (Asking the count before each step would read every path each time.)
    std::vector<std::string> names;
    std::string name;
    for (uint32_t id = 0; m_midi.GetDevName(id, name) == kMidiOk; ++id)
        names.push_back(name);

    const QSignalBlocker quiet(m_comboDevice);
    m_comboDevice->clear();
    for (const std::string& device : names) {
        const QString shown = TextDecoding::DecodeForDisplay(device);
        // Sorted as the user reads the list; equal names keep their device order.
        int at = 0;
        while (at < m_comboDevice->count() &&
               QString::compare(m_comboDevice->itemText(at), shown, Qt::CaseInsensitive) <= 0)
            ++at;
        // The exact bytes go with the entry: the device is found by them, not by the shown text.
        m_comboDevice->insertItem(at, shown, QByteArray::fromStdString(device));
        m_comboDevice->setItemData(at, shown, Qt::ToolTipRole);
    }
    m_comboDevice->setCurrentIndex(-1);
    UpdateOutputNotice();
}

bool CTovrexDlg::ChooseListedDevice(const std::string& name)
{
    const int index = name.empty() ? -1 : m_comboDevice->findData(QByteArray::fromStdString(name));
    const QSignalBlocker quiet(m_comboDevice);
    m_comboDevice->setCurrentIndex(index);
    return index >= 0;
}

void CTovrexDlg::OnRefreshDevices()
{
    // A run holds its device open; its list stays as it is until the run ends.
    if (m_sender.IsRunning())
        return;
    FillDeviceList();
    if (ChooseListedDevice(m_strWantedDevice)) {
        // Still there: the engine keeps its choice (it looks the name up again at every open).
        // Back again, or remembered from the last session: chosen as if picked.
        if (!m_bDeviceChosen)
            m_bDeviceChosen = m_sender.SelectDevice(m_strWantedDevice);
        if (!m_bDeviceChosen)
            ChooseListedDevice({});
    } else if (m_bDeviceChosen) {
        // Gone: nothing may be sent to it, nor to whatever takes its number.
        m_bDeviceChosen = false;
        (void)m_sender.SelectDevice({});
        EndIdentify();
        m_strIdentityTip.clear();
        m_comboDevice->setToolTip(QString());
    }
    UpdateSendButton();
}

void CTovrexDlg::OnSelchangeDevice(int index)
{
    if (index < 0)
        return;
    const std::string name = ToBytes(m_comboDevice->itemData(index).toByteArray());
    m_bDeviceChosen = false;
    if (m_sender.SelectDevice(name)) {
        m_bDeviceChosen = true;
        m_strWantedDevice = name;
        QSettings().setValue(QLatin1String(kDeviceKey), QByteArray::fromStdString(name));
        m_strIdentityTip.clear();
        m_comboDevice->setToolTip(QString());
        IdentifyChosenDevice();
    } else {
        m_strWantedDevice.clear();
        UpdateSendButton();
        m_prompts.ShowMessage(this, tr(kDeviceNotFound), EMessageIcon::Exclamation);
        // The list showed a device that has gone: it shows what is there now.
        OnRefreshDevices();
    }
    UpdateSendButton();
}
