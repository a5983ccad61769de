#pragma once
// The device list: a drop-down list that lets its owner read the devices again just before it
// opens, so what the user picks from is what the machine has now.

#include <QComboBox>
#include <functional>

class CDeviceCombo final : public QComboBox
{
  public:
    explicit CDeviceCombo(QWidget* parent = nullptr) : QComboBox(parent) {}

    // Runs before every opening of the list.
    std::function<void()> m_onAboutToShow;

    void showPopup() override
    {
        if (m_onAboutToShow)
            m_onAboutToShow();
        QComboBox::showPopup();
    }
};
