/*
 * Makes the desktop open layout files with this program by generating two texts and keeping them
 * installed in the user's data folder. RegisterLayoutFileType compares each text with the file on
 * disk, writes it on a difference and then refreshes the matching desktop database. Names in both
 * texts come from string 131, and kLayoutMimeType ties them together: the package maps the file
 * extension to it and the entry claims it.
 */
#include "brislex/ui/file_type.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "platform/files/save_file.h"
#include "platform/shell/shell.h"

namespace brislex::ui {

namespace {

// The document template's fields (string 131): window title, new-file
// name, filter name, extension, type id, type name.
std::vector<std::string> templateFields() {
    std::vector<std::string> fields;
    std::stringstream in(LoadString(131));
    std::string field;
    while (std::getline(in, field, '\n')) fields.push_back(field);
    // Pads a short string with empty fields, so that callers can index up to f[6] without a check.
    fields.resize(7);
    return fields;
}

// An unreadable file gives an empty text, so it compares as different and gets rewritten. Binary
// mode keeps the comparison exact to the byte.
std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes `text` when the file is missing or holds something else; true
// when it wrote.
bool writeWhenDifferent(const std::filesystem::path& file, const std::string& text) {
    if (std::filesystem::exists(file) && contentOf(file) == text) return false;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (!platform::files::SaveFileContents(file, text, 0644, &ec)) {
        LogLine("file type: cannot write " + file.string() + ": " + ec.message());
        // False also keeps the caller from updating a database for a file that wasn't written.
        return false;
    }
    return true;
}

// Tries fixed folders in this order and ignores PATH; empty when none has the tool.
std::string findTool(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const std::filesystem::path p = std::filesystem::path(dir) / name;
        if (std::filesystem::exists(p)) return p.string();
    }
    return {};
}

}  // namespace

std::string LayoutDesktopEntry(const std::filesystem::path& program) {
    const std::vector<std::string> f = templateFields();
    // Quoting keeps a program path with spaces one argument. The desktop replaces %f with a single
    // file, and NoDisplay hides the entry from menus while it can still open files.
    return "[Desktop Entry]\nType=Application\nName=" + f[2] + "\nComment=" + f[6] +
           "\nExec=" + platform::shell::quoteExecArgument(program.string()) + " /o %f\nMimeType=" +
           kLayoutMimeType + ";\nTerminal=false\nNoDisplay=true\n";
}

std::string LayoutMimePackage() {
    const std::vector<std::string> f = templateFields();
    // Field 4 brings its own dot: ".brl" gives the pattern "*.brl".
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\"" + std::string(kLayoutMimeType) + "\">\n"
           "    <comment>" + f[6] + "</comment>\n"
           "    <glob pattern=\"*" + f[4] + "\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

bool RegisterLayoutFileType(const std::filesystem::path& dataHome, const std::filesystem::path& program,
                            const ToolRunner& run) {
    const std::filesystem::path mime = dataHome / "mime";
    const std::filesystem::path applications = dataHome / "applications";
    const bool wroteMime = writeWhenDifferent(mime / "packages" / "brislex.xml", LayoutMimePackage());
    const bool wroteEntry = writeWhenDifferent(applications / "brislex.desktop", LayoutDesktopEntry(program));
    auto runTool = [&run](const std::string& tool, const std::filesystem::path& folder) {
        if (run) {
            run(tool, {folder.string()});
            return;
        }
        const std::string path = findTool(tool);
        if (path.empty()) return;
        if (platform::shell::runAndWait(path, {folder.string()}, std::chrono::seconds(30)) != 0)
            LogLine("file type: " + tool + " did not succeed");
    };
    // Both writes have been tried before either tool runs. The MIME tool gets the folder above
    // "packages", not the package file. When both texts already match, neither tool runs and the
    // result is false.
    if (wroteMime) runTool("update-mime-database", mime);
    if (wroteEntry) runTool("update-desktop-database", applications);
    return wroteMime || wroteEntry;
}

}  // namespace brislex::ui
