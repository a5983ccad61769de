#pragma once
// The modal boxes as the user sees them: QMessageBox, QFileDialog and CAboutBox.

#include "ui/ModalPrompts.h"

class CQtModalPrompts final : public IModalPrompts
{
public:
    // Caption: the application's name, which Qt takes from the executable's file name.
    void ShowMessage(QWidget* parent, const QString& text, EMessageIcon icon) override;
    [[nodiscard]] std::optional<QString> ChooseFolder(QWidget* parent, const QString& title,
                                                      const QString& startFolder) override;
    void ShowAbout(QWidget* parent) override;
};
