/*
 * Runs a modal file picker on Qt's own dialog and reduces its outcome to a path and an OK or
 * cancel code. DoModal builds the dialog from what the constructors and setters stored, opens it
 * in the folder from PickerStartFolder and passes the result to RememberPickedFile. That
 * remembered folder is one static value for the process, so a choice in one picker decides where
 * the next one opens.
 */
#include "velmorex/ui/file_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace velmorex::ui {

CFileDialogEx::CFileDialogEx(bool open, const std::string& defaultExtension, const std::string& fileName,
                             uint32_t flags, const std::vector<FileDialogFilter>& filters, QWidget* parent)
    : open_(open),
      defaultExtension_(QString::fromStdString(defaultExtension)),
      fileName_(QString::fromStdString(fileName)),
      flags_(flags),
      filters_(filters),
      parent_(parent) {}

CFileDialogEx::CFileDialogEx(const FileDialogRequest& request, QWidget* parent)
    : CFileDialogEx(request.open, "", "", request.flags, request.filters, parent) {
    title_ = QString::fromStdString(request.title);
}

CFileDialogEx::~CFileDialogEx() = default;

QStringList CFileDialogEx::NameFilters(const std::vector<FileDialogFilter>& filters) {
    QStringList out;
    for (const FileDialogFilter& f : filters) {
        QString name = QString::fromStdString(f.name);
        QString pattern = QString::fromStdString(f.pattern);
        // Qt matches "*.*" only against names with a dot, so "All (*.*)" becomes "All (*)" in the
        // text too, because Qt takes the patterns from the parentheses.
        if (pattern == "*.*") {
            pattern = "*";
            name.replace("(*.*)", "(*)");
        }
        if (!name.contains('(')) name += " (" + pattern + ")";
        out << name;
    }
    return out;
}

int CFileDialogEx::DoModal() {
    // exec runs a nested event loop in which either widget may be deleted; the QPointers then turn
    // null.
    QPointer<QWidget> focused = QApplication::focusWidget();
    QPointer<QWidget> parent = parent_;
    // Only a parent that was enabled is touched, so one disabled beforehand stays disabled after
    // the dialog closes.
    const bool disableParent = parent && parent->isEnabled();
    if (disableParent) parent->setEnabled(false);

    QFileDialog dialog(parent, title_);
    dialog_ = &dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(open_ ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open_ ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilters(NameFilters(filters_));
    if (!defaultExtension_.isEmpty()) dialog.setDefaultSuffix(defaultExtension_);
    dialog.setDirectory(PickerStartFolder());
    if (!fileName_.isEmpty()) dialog.selectFile(fileName_);
    if (!places_.isEmpty()) dialog.setSidebarUrls(places_);
    // A disabled parent would disable its child dialog too.
    dialog.setEnabled(true);
    const int result = dialog.exec();
    dialog_ = nullptr;
    // Cleared first, so a cancelled run does not return the path of an earlier one.
    path_.clear();
    if (result == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) path_ = dialog.selectedFiles().front();
    RememberPickedFile(path_);

    if (disableParent && parent) parent->setEnabled(true);
    if (focused) focused->setFocus();
    return path_.isEmpty() ? IDCANCEL : IDOK;
}

namespace {

QString& LastPickedFolder() {
    static QString folder;
    return folder;
}

}  // namespace

QString PickerStartFolder() {
    const QString& last = LastPickedFolder();
    // The folder may have been removed since the last choice, so it is checked on each call.
    return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
}

void RememberPickedFile(const QString& path) {
    if (!path.isEmpty()) LastPickedFolder() = QFileInfo(path).absolutePath();
}

QList<QUrl> VelmorexPlaces(const ShellNamespace& ns, DriveSource& drives) {
    QList<QUrl> places = {QUrl::fromLocalFile(QString::fromStdString(ns.desktop().string())),
                          QUrl::fromLocalFile(QString::fromStdString(ns.home().string()))};
    for (const DriveEntry& d : drives.logicalDrives())
        if (!d.folder.empty()) places << QUrl::fromLocalFile(QString::fromStdString(d.folder.string()));
    return places;
}

}  // namespace velmorex::ui
