#pragma once
// The program's icon, drawn from the SVG in the program's resources.

#include <QIcon>

class CAppIcon
{
  public:
    // The icon at the sizes window managers and task bars ask for (16 to 256 pixels); an empty
    // icon if the resource cannot be rendered.
    [[nodiscard]] static QIcon Get();
};
