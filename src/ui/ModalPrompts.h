#pragma once
// The modal boxes the main window opens: message boxes, the folder chooser and the About box.
// Behind an interface so tests can answer them instead of a user.

#include <QString>
#include <optional>

#include "sender/SenderHost.h"

class QWidget;

class IModalPrompts
{
  public:
    // The caption of every message box of the program, as of its main window.
    static constexpr const char* kCaption = "Tovrex";

    virtual ~IModalPrompts() = default;
    // A message box with an OK button over parent, captioned with the program's name; returns
    // when the user has closed it.
    virtual void ShowMessage(QWidget* parent, const QString& text, EMessageIcon icon) = 0;
    // A folder chooser titled title, opening at startFolder; nothing when the user cancels.
    [[nodiscard]] virtual std::optional<QString> ChooseFolder(QWidget* parent, const QString& title,
                                                              const QString& startFolder) = 0;
    // The About box, modal over parent; returns when it is closed.
    virtual void ShowAbout(QWidget* parent) = 0;
};
