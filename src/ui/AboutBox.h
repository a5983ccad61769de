#pragma once
// The About box: the icon, "Tovrex Version " with the build's version, a notice line and OK.
// Modal over its parent; closed by OK, Escape or its close button.

#include <QDialog>

class CAboutBox final : public QDialog
{
  public:
    static constexpr const char* kNotice =
        QT_TRANSLATE_NOOP("CAboutBox", "Copyright (C) 2026 The Tovrex developers");
    static constexpr const char* kVersionText = "Tovrex Version " TOVREX_VERSION;

    explicit CAboutBox(QWidget* parent = nullptr);
};
