#pragma once
// The folder text: a line edit that completes folder names as they are typed and reads "~" as
// the home folder, as a shell would.

#include <QLineEdit>

class CPathEdit final : public QLineEdit
{
  public:
    explicit CPathEdit(QWidget* parent = nullptr);

    // "~" and "~/..." with the home folder put in for the "~"; any other text as it is
    // ("~user" and a "~" inside a name are left alone).
    [[nodiscard]] static QString ExpandHome(const QString& text, const QString& home);
    // The folder the text names: ExpandHome with the user's home folder.
    [[nodiscard]] QString Folder() const;

  private:
    // A "~/" just typed becomes the home folder at once, so completion goes on from there.
    void OnEdited(const QString& text);
};
