#pragma once
// CFileDialogEx: the program's Open dialog for container files. Qt's own
// file dialog (never the desktop's, so that its side bar is ours): the side
// bar holds the Desktop, Home and the drive table's drives. The parent is
// disabled while it runs, and the focus goes back to the window that had it.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <string>
#include <vector>

#include "velmorex/engine/mount_commands.h"
#include "velmorex/ui/controller/shell_namespace.h"

class QFileDialog;
class QWidget;

namespace velmorex::ui {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

class CFileDialogEx {
  public:
    CFileDialogEx(bool open, const std::string& defaultExtension, const std::string& fileName, uint32_t flags,
                  const std::vector<FileDialogFilter>& filters, QWidget* parent);
    // As the Mount command asks it.
    CFileDialogEx(const FileDialogRequest& request, QWidget* parent);
    ~CFileDialogEx();
    CFileDialogEx(const CFileDialogEx&) = delete;
    CFileDialogEx& operator=(const CFileDialogEx&) = delete;

    void SetTitle(const QString& title) { title_ = title; }
    // The places of the side bar (Desktop, Home and the drives' folders).
    void SetPlaces(const QList<QUrl>& places) { places_ = places; }
    // IDOK with a chosen file, IDCANCEL otherwise.
    int DoModal();
    QString GetPathName() const { return path_; }

    // The Qt name filters of the filter entries: "*.*" (every file on the
    // original platform) becomes "*".
    static QStringList NameFilters(const std::vector<FileDialogFilter>& filters);
    // The dialog while DoModal runs (for tests), else null.
    QFileDialog* dialog() const { return dialog_; }

  private:
    bool open_;
    QString defaultExtension_, fileName_, title_, path_;
    uint32_t flags_;
    std::vector<FileDialogFilter> filters_;
    QWidget* parent_;
    QList<QUrl> places_;
    QFileDialog* dialog_ = nullptr;
};

// The side bar's places: the Desktop, Home and every drive's folder.
QList<QUrl> VelmorexPlaces(const ShellNamespace& ns, DriveSource& drives);

// Where a file picker opens: the folder of the last file chosen in one, else
// the user's home (never the process's working folder).
QString PickerStartFolder();
// Notes the folder of a chosen file for the next picker.
void RememberPickedFile(const QString& path);

}  // namespace velmorex::ui
